# The two entry points of the README. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
CLANG_DIR := build/clang

TSAN_DIR := build/tsan
MACRO_DIR := build/macros
WEB_DEPS_DIR := build/web-deps
WEB_BUILD_DIR := build/web-build
WEB_DIR := build/web
CONSOLE_DIR := build/console

FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: run run-web test test-postgres tsan-postgres format clang tsan macro-check fuzz deps build-release build-test bench clean web \
	web-libs web-deps web-test

deps:
	@scripts/install-deps

build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target smashwick smashwick-server

run: build-release
	$(RELEASE_DIR)/app/smashwick/smashwick $(ARGS)

# The web build and the server, which serves it (build/web, found beside its binary) on a free
# loopback port with a data folder of its own; the address to open is printed. Ctrl-C stops it.
RUN_WEB_DATA := build/run-web
run-web: web
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target smashwick-server
	@mkdir -p $(RUN_WEB_DATA)
	@$(RELEASE_DIR)/app/server/smashwick-server --port 0 --bind 127.0.0.1 \
		--data $(RUN_WEB_DATA)/data --auto-namespaces $(ARGS) | \
		while read -r origin; do echo "run-web: open $$origin/ in a browser"; done

build-test: deps
	@cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMASHWICK_SANITIZE=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

test: build-test
	@scripts/check-format
	cd $(TEST_DIR) && ctest -j $(JOBS) --output-on-failure

# The server's tests and the end-to-end tests again, every server on PostgreSQL 15: a throwaway
# cluster on loopback (scripts/with-postgres), a schema of its own for each test's data folder.
test-postgres: build-test
	@scripts/install-deps --postgres
	cd $(TEST_DIR) && ../../scripts/with-postgres ctest -j $(JOBS) --output-on-failure \
		-L '^(tests_server|tests_e2e)$$'
	cd $(TEST_DIR) && ../../scripts/with-postgres --restartable ctest --output-on-failure \
		-R '^InstancesTest\.ADatabaseRestart'

# Rewrites the C++ files to .clang-format; `make test` checks them.
format:
	@scripts/check-format --fix

# The test build again with clang 14, which the code must keep compiling for the web build
# (ARCHITECTURE.md, "Keeping the web build open").
clang:
	@scripts/install-deps --clang
	@cmake -S . -B $(CLANG_DIR) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMASHWICK_SANITIZE=ON >/dev/null
	@cmake --build $(CLANG_DIR) -j $(JOBS)
	cd $(CLANG_DIR) && ctest -j $(JOBS) --output-on-failure

# ThreadSanitizer over the test programs whose code crosses threads (the hosted-service
# clients, the online layer, the screens with transfers, the server; SMASHWICK_TSAN_TESTS),
# gcc, its own build folder.
tsan: deps
	@cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMASHWICK_TSAN=ON \
		-DSMASHWICK_BENCH=OFF >/dev/null
	@cmake --build $(TSAN_DIR) -j $(JOBS) --target tests_cloud tests_online tests_views \
		tests_server
	cd $(TSAN_DIR) && ctest -j $(JOBS) --output-on-failure

# The server's tests under ThreadSanitizer again on a throwaway PostgreSQL cluster: the change
# feed's threads only run there. After `make tsan`, which builds them.
tsan-postgres:
	@scripts/install-deps --postgres
	cd $(TSAN_DIR) && ../../scripts/with-postgres ctest -j $(JOBS) --output-on-failure \
		-L '^tests_server$$'

# Every program, test and benchmark compiled with DEBUG and TEXT defined, as a port's build may
# (-DDEBUG): the game's own names of that spelling must not break (engine/core/macro_names.h).
# Compiled without optimisation, since nothing runs.
macro-check: deps
	@cmake -S . -B $(MACRO_DIR) -DCMAKE_BUILD_TYPE=Debug -DSMASHWICK_MACRO_CHECK=ON >/dev/null
	@cmake --build $(MACRO_DIR) -j $(JOBS)

# The browser build: Debian's emscripten, the libraries it links built once from Debian's source
# packages into $(WEB_DEPS_DIR), then the game into $(WEB_DIR) (index.html, .js, .wasm and their
# gzip copies). Debian's emscripten finds its node modules in /usr/share/nodejs.
WEB_ENV := NODE_PATH=/usr/share/nodejs
WEB_CONFIGURE = $(WEB_ENV) emcmake cmake -S . -B $(WEB_BUILD_DIR) -DCMAKE_BUILD_TYPE=Release \
		-DCMAKE_FIND_ROOT_PATH=$(abspath $(WEB_DEPS_DIR))/prefix \
		-DCMAKE_PREFIX_PATH=$(abspath $(WEB_DEPS_DIR))/prefix -DSMASHWICK_WEB_OUT=$(abspath $(WEB_DIR))

web-deps:
	@scripts/install-deps --web
	@JOBS=$(JOBS) scripts/build-web-deps $(WEB_DEPS_DIR)

web: web-deps
	@$(WEB_CONFIGURE) >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD_DIR) -j $(JOBS) --target smashwick_page
	@echo "web build in $(WEB_DIR)/"

# The browser tests: the page in Debian's chromium (playwright-core from the pinned lock, with
# no browser download of its own), served by the release smashwick-server the tests start.
web-test: web
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target smashwick-server
	@cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null
	cd tests/web && node --test

.PHONY: console console-test

# The operator's console page (console/), bundled from the pinned npm lock into $(CONSOLE_DIR),
# which the server finds beside its binary and serves at /admin.
console:
	@scripts/install-deps --console
	@cd console && npm ci --no-audit --no-fund --loglevel=error >/dev/null
	@node console/build.mjs $(CONSOLE_DIR)

# The console in Debian's chromium against a server of its own (tests/console/); screenshots
# of every page at desktop and phone size go to build/console-test/.
console-test: console
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target smashwick-server
	@cd tests/console && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error >/dev/null
	cd tests/console && SMASHWICK_SERVER=$(abspath $(RELEASE_DIR))/app/server/smashwick-server \
		SMASHWICK_CONSOLE_DIR=$(abspath $(CONSOLE_DIR)) node --test

# Every game library through em++, for CI: a desktop-only construct fails here at once.
web-libs: web-deps
	@$(WEB_CONFIGURE) >/dev/null
	@$(WEB_ENV) cmake --build $(WEB_BUILD_DIR) -j $(JOBS) --target content

# The libFuzzer targets with clang 14, each for FUZZ_SECONDS; findings land in build/fuzz.
fuzz:
	@scripts/install-deps --clang
	@cmake -S . -B $(FUZZ_DIR) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMASHWICK_SANITIZE=ON -DSMASHWICK_FUZZ=ON \
		-DSMASHWICK_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS) --target fuzz_write_plan
	cd $(FUZZ_DIR) && ./tests/fuzz_write_plan -max_total_time=$(FUZZ_SECONDS) -max_len=4096

bench: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS)
	@for b in $(RELEASE_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

clean:
	rm -rf build
