# One browser test of the --html page: the tool writes the page of a run
# and its --json, then the viewer's page test opens the page in headless
# chromium and checks it against those counts.
#   cmake -DTOOL=minihost -DNODE=node -DVIEWER=tool/pictures/viewer -DNODE_MODULES=DIR -DCHROMIUM=PATH -DINPUT=MESH.obj
#         -DOUT=DIR [-DSHOTS=DIR] -P page_test.cmake
get_filename_component(name "${INPUT}" NAME_WE)
file(MAKE_DIRECTORY "${OUT}")
set(page "${OUT}/${name}.html")
set(summary "${OUT}/${name}.json")
execute_process(COMMAND "${TOOL}" "${INPUT}" --dry-run --html "${page}" --json
                OUTPUT_FILE "${summary}" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "minihost ${INPUT} --html ${page} --json exited with ${code}")
endif()
set(shots)
if(SHOTS)
    set(shots --screenshots "${SHOTS}")
endif()
execute_process(COMMAND "${NODE}" "${VIEWER}/test/page_test.mjs" --node-modules "${NODE_MODULES}" --chromium "${CHROMIUM}" ${shots}
                        --page "${page}" --summary "${summary}" RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "the page of ${INPUT} failed its browser test (${code})")
endif()
