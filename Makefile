# The two commands: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD := build
ASAN_BUILD := build/asan
TSAN_BUILD := build/tsan
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=

.PHONY: all deps build run test test-release test-asan test-tsan bench fuzz screenshot install deb clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j$(JOBS)

run: build
	$(BUILD)/bin/imafolio

test: build
	$(MAKE) test-release
	$(MAKE) test-asan

test-release:
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS) --timeout 600

# The unit and replay tests again under AddressSanitizer and UBSan, and the
# real window program ended by every path; any report fails.
test-asan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DIMAFOLIO_SANITIZE=ON -DIMAFOLIO_BUILD_APP=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j$(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j$(JOBS) -L '^(unit|exit)$$' --timeout 900

# The loading and cache tests under ThreadSanitizer: the picture cache, its
# threads, and every reader loading fixtures on four threads at once.
test-tsan: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DIMAFOLIO_TSAN=ON -DIMAFOLIO_BUILD_APP=OFF >/dev/null
	cmake --build $(TSAN_BUILD) -j$(JOBS) --target test_browse
	cd $(TSAN_BUILD) && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/scripts/tsan.supp \
	  ctest --output-on-failure -j$(JOBS) -L unit -R '^(PictureCache|ConcurrentLoads)' --timeout 900

bench: build
	scripts/run-bench

fuzz: deps
	scripts/run-fuzz $(FUZZ_SECONDS)

screenshot: build
	scripts/screenshot

# The programs, desktop entry, icons, metainfo and manual pages under PREFIX
# (staged under DESTDIR when given).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# build/imafolio_1.0_amd64.deb from the Release tree, dependencies found by dpkg-shlibdeps.
deb: build
	cd $(BUILD) && cpack -G DEB

clean:
	rm -rf $(BUILD)
