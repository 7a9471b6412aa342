# The two set-up commands of a fresh machine:
#   make demo   builds the plug-in and the tool and runs the command on an example mesh
#   make test   builds everything and runs the whole test suite
# Each installs the Debian packages it lacks (apt-get, only when missing), in
# one install a target: two apt-gets never run at once.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# the plug-in and the minihost tool: the compiler, and the tool's OBJ
# reader, command line and JSON
PACKAGES = cmake ninja-build g++ libtinyobjloader-dev libcli11-dev nlohmann-json3-dev
# and its --html page's script, bundled by esbuild from the npm registry (the
# machine's nodejs brings npm; Debian's npm package conflicts with that nodejs)
PACKAGES += nodejs

# The test suite's, on top. libclang-rt-dev holds clang's sanitizer runtimes
# and libFuzzer: only a recommendation of clang, so an install without
# recommends leaves it out. OpenMesh is the tests' independent reference and
# the benchmarks' peer.
TEST_PACKAGES = clang libclang-rt-dev libgtest-dev libgmock-dev libopenmesh-dev libbenchmark-dev
# compilers of the 32-bit and Windows builds
TEST_PACKAGES += g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686
# programs the tests start: rsvg-convert renders the tool's pictures,
# localedef makes a decimal-comma locale, valgrind checks the tool's memory
TEST_PACKAGES += librsvg2-bin locales valgrind
# chromium opens the tool's --html pages, headless
TEST_PACKAGES += chromium

.PHONY: demo tool test deps test-deps plain asan m32 win32 clean

deps:
	scripts/deps.sh $(PACKAGES)

test-deps:
	scripts/deps.sh $(PACKAGES) $(TEST_PACKAGES)

# the main job needs only the plug-in file and the tool: no test target is
# configured, so none of the test suite's packages is needed
tool: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_TESTS=OFF $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target plugin minihost

# the edited grid lands in build/, beside a copy of its material file, and
# its picture beside it
demo: tool
	cp examples/grid.mtl build/
	./build/tool/minihost examples/grid.obj -o build/grid-spun.obj --svg build/grid-report.svg

# the shipped build: g++, warnings as errors
plain: test-deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_TESTS=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# the whole suite again under AddressSanitizer, UBSan and LeakSanitizer, built by clang
asan: test-deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSPIN_WERROR=ON -DSPIN_SANITIZE=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

# the plug-in for the 32-bit host, and a 32-bit program that reads its record
m32: test-deps
	cmake -S . -B build-m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/m32.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_CORE_ONLY=ON
	cmake --build build-m32 -j $(JOBS)

# the plug-in as a 32-bit Windows DLL, cross-built with mingw-w64
win32: test-deps
	cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_CORE_ONLY=ON
	cmake --build build-win32 -j $(JOBS)

test: plain asan m32 win32
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)
	cd build-m32 && ctest --output-on-failure -j $(JOBS)
	cd build-win32 && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan build-m32 build-win32 build-bench
