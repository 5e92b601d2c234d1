# The two entry points of the README. Both install missing Debian packages first.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
CLANG_DIR := build/clang

FUZZ_DIR := build/fuzz
FUZZ_SECONDS ?= 60

.PHONY: run run-web test clang fuzz deps build-release build-test bench clean

deps:
	@scripts/install-deps

build-release: deps
	@cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(RELEASE_DIR) -j $(JOBS) --target smashwick smashwick-server

run: build-release
	$(RELEASE_DIR)/app/smashwick/smashwick $(ARGS)

# The web build (when this tree has `make web`) and the server, which serves it on a free
# loopback port with a data folder of its own; the address to open is printed. Ctrl-C stops it.
RUN_WEB_DATA := build/run-web
run-web: deps
	@if $(MAKE) -n web >/dev/null 2>&1; then $(MAKE) web; \
	else echo "run-web: this tree has no 'make web' yet; the server starts without a page"; fi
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
	cd $(TEST_DIR) && ctest -j $(JOBS) --output-on-failure

# The test build again with clang 14, which the code must keep compiling for the web build
# (ARCHITECTURE.md, "Keeping the web build open").
clang:
	@scripts/install-deps --clang
	@cmake -S . -B $(CLANG_DIR) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DSMASHWICK_SANITIZE=ON >/dev/null
	@cmake --build $(CLANG_DIR) -j $(JOBS)
	cd $(CLANG_DIR) && ctest -j $(JOBS) --output-on-failure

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
