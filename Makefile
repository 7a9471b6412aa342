# The two set-up commands of a fresh machine:
#   make demo   builds the plug-in and the tool and runs the command on an example mesh
#   make test   builds everything and runs the whole test suite
# Each installs the Debian packages it lacks (apt-get, only when missing), in
# one install a target: two apt-gets never run at once.

JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# the plug-in and the minihost tool: the compiler, the tool's command line
# and JSON, and its glTF reader
PACKAGES = cmake ninja-build g++ libcli11-dev nlohmann-json3-dev libtinygltf-dev
# and its --html page's script, bundled by esbuild from the npm registry.
# Debian's nodejs does not bring npm (it only suggests it): npm is added when
# the machine has none. A nodejs from elsewhere that brings its own npm keeps
# it (Debian's npm package would conflict with it).
PACKAGES += nodejs $(if $(shell command -v npm),,npm)

# The test suite's, on top. libclang-rt-dev holds clang's sanitizer runtimes
# and libFuzzer: only a recommendation of clang, so an install without
# recommends leaves it out. OpenMesh is the tests' independent reference and
# the benchmarks' peer; tinyobjloader the independent judge of the tool's
# OBJ reader, assimp of the PLY, OFF and STL readers and writers (with real
# files of those formats and of glTF from its test models). The glTF
# validator the tests run on the tool's glTF comes from the npm registry,
# through the nodejs and npm above.
TEST_PACKAGES = clang libclang-rt-dev libgtest-dev libgmock-dev libopenmesh-dev libbenchmark-dev
TEST_PACKAGES += libtinyobjloader-dev libassimp-dev assimp-testmodels
# compilers of the 32-bit and Windows builds, and the archivers of the
# release's packages: what `make dist` needs on top of the plug-in's own
DIST_PACKAGES = g++-multilib g++-mingw-w64-i686 binutils-mingw-w64-i686 g++-mingw-w64-x86-64 \
    binutils-mingw-w64-x86-64 zip unzip
TEST_PACKAGES += $(DIST_PACKAGES)
# Wine runs the Windows test programs: wine32 comes from the i386
# architecture, which scripts/deps.sh adds; wine64 runs the 64-bit ones.
# Without recommends: no fonts, no sound, no Mono or Gecko.
TEST_PACKAGES += wine wine32:i386 wine64
# programs the tests start: rsvg-convert renders the tool's pictures,
# localedef makes a decimal-comma locale, valgrind checks the tool's memory,
# tmux holds the shell in which the tool is stopped and continued
TEST_PACKAGES += librsvg2-bin locales valgrind tmux
# chromium opens the tool's --html pages, headless; glmark2-data holds the
# scanned bunny whose page the browser test opens as a real 3D mesh
TEST_PACKAGES += chromium glmark2-data
# parallel spreads a folder's files over hosts by ssh, as the README shows:
# its test runs an sshd of its own on this machine; rsync sends the files
TEST_PACKAGES += parallel openssh-server openssh-client rsync

# what bench/run builds: the tool, and the benchmarks with their peers
# (OpenMesh) and the part of the test kit they link
BENCH_PACKAGES = libbenchmark-dev libopenmesh-dev libtinyobjloader-dev

.PHONY: demo tool test deps test-deps dist-deps bench-deps plain asan m32 win32 win64 dist clean

deps:
	scripts/deps.sh $(PACKAGES)

test-deps:
	scripts/deps.sh $(PACKAGES) $(TEST_PACKAGES)

dist-deps:
	scripts/deps.sh $(PACKAGES) $(DIST_PACKAGES)

bench-deps:
	scripts/deps.sh $(PACKAGES) $(BENCH_PACKAGES)

# the main job needs only the plug-in file and the tool: no test target is
# configured, so none of the test suite's packages is needed
tool: deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_TESTS=OFF -DSPIN_BENCHMARKS=OFF $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS) --target plugin minihost

# the edited grid lands in build/, beside a copy of its material file, and
# its picture and page beside it
demo: tool
	cp examples/grid.mtl build/
	./build/tool/minihost examples/grid.obj -o build/grid-spun.obj --svg build/grid-report.svg \
	    --html build/grid-report.html

# the shipped build: g++, warnings as errors
plain: test-deps
	cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_TESTS=ON -DSPIN_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build build -j $(JOBS)

# the whole suite again under AddressSanitizer, UBSan and LeakSanitizer, built by clang
asan: test-deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSPIN_WERROR=ON -DSPIN_SANITIZE=ON -DSPIN_TESTS=ON -DSPIN_BENCHMARKS=ON \
	    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)

# the plug-in for the 32-bit host as a 32-bit Linux library, with the unit
# suite and the whole runs at the 32-bit pointer width (the tool is left out);
# its programs run under qemu-i386 where the kernel refuses 32-bit ones
m32: test-deps
	runner=$$(scripts/m32-runner.sh) && \
	cmake -S . -B build-m32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/m32.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_CORE_ONLY=ON -DCMAKE_CROSSCOMPILING_EMULATOR="$$runner"
	cmake --build build-m32 -j $(JOBS)

# the plug-in as a 32-bit Windows DLL, cross-built with mingw-w64, and the
# Windows test program that loads it under Wine
win32: test-deps
	cmake -S . -B build-win32 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-i686.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_CORE_ONLY=ON
	cmake --build build-win32 -j $(JOBS)

# the same for 64-bit Windows
win64: test-deps
	cmake -S . -B build-win64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-x86_64.cmake \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSPIN_WERROR=ON -DSPIN_CORE_ONLY=ON
	cmake --build build-win64 -j $(JOBS)

# the release: the plug-in for 32-bit Windows, 64-bit Windows, 32-bit and
# 64-bit Linux, each packed with its install note and sums into dist/
dist: dist-deps
	scripts/dist.sh

# the release's version, as the top CMakeLists.txt's project line gives it
VERSION = $(shell grep -m1 -oE 'VERSION [0-9]+\.[0-9]+\.[0-9]+' CMakeLists.txt | cut -d' ' -f2)

test: plain asan m32 win32 win64
	cd build && ctest --output-on-failure -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	    ctest --output-on-failure -j $(JOBS)
	cd build-m32 && ctest --output-on-failure -j $(JOBS)
	@echo "Windows tests: the DLLs loaded by Windows test programs under $$(WINEDEBUG=-all /usr/lib/wine/wine64 --version 2>/dev/null || wine --version 2>/dev/null || echo "Wine, which is missing")"
	cd build-win32 && ctest --output-on-failure -j $(JOBS)
	cd build-win64 && ctest --output-on-failure -j $(JOBS)
	$(MAKE) dist
	tests/binary/dist.sh dist $(VERSION)

clean:
	rm -rf build build-asan build-m32 build-win32 build-win64 build-bench build-dist dist
