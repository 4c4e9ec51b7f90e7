# The two entry points of the README. Each installs what it needs first.
JOBS ?= $(shell nproc)

.PHONY: deps play play-online test test-tsan fuzz bench clean

deps:
	tools/install-deps.sh

play: deps
	cmake --preset release
	cmake --build --preset release --target game_app -j $(JOBS)
	build/release/app/game $(ARGS)

# The same game against the test backend on this machine (tools/play-online.sh).
play-online: deps
	cmake --preset release
	cmake --build --preset release --target game_app -j $(JOBS)
	tools/play-online.sh $(ARGS)

test: deps
	cmake --preset test
	cmake --build --preset test -j $(JOBS)
	ctest --preset test -j $(JOBS)

# The suites that carry the labels the ThreadSanitizer run selects: only these are built.
TSAN_SUITES = engine_tests services_tests backend_client_tests backend_data_tests backend_e2e_tests

test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_SUITES)
	ctest --preset tsan -j $(JOBS) -L 'engine|backend|services'

fuzz: deps
	tools/run-fuzz.sh $(FUZZ_SECONDS)

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	tools/run-bench.sh

clean:
	rm -rf build
