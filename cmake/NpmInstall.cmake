# npm packages from a folder's package.json and package-lock.json, installed
# by `npm ci` into a folder of the build tree (the source tree stays clean).
# The rule's output is DEST/installed.stamp; the packages are in
# DEST/node_modules.
function(spin_npm_install source dest what)
    add_custom_command(
        OUTPUT ${dest}/installed.stamp
        COMMAND ${CMAKE_COMMAND} -E copy ${source}/package.json ${source}/package-lock.json ${dest}
        COMMAND ${SPIN_NPM} ci --prefix ${dest} --no-audit --no-fund --loglevel=error
        COMMAND ${CMAKE_COMMAND} -E touch ${dest}/installed.stamp
        DEPENDS ${source}/package.json ${source}/package-lock.json
        COMMENT "Installing ${what} from its lock file"
        VERBATIM)
endfunction()
