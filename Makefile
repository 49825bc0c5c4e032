# Kavro's commands. The real work lives in scripts/ and CMake.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# CI builds with every compiler warning an error (.ci/run turns it on); a developer's build only warns.
KAVRO_WERROR ?= OFF

.PHONY: setup build run test test-core test-ui test-e2e web bench fuzz format clean install uninstall package check-package

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=$(KAVRO_WERROR) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No graphical display is available here, so the Kavro window cannot open; run 'make web' to use Kavro in your browser instead."; \
	  exit 1; \
	fi
	@$(BUILD)/bin/kavro

test: build
	@scripts/test $(BUILD)

web: setup
	@cd ui && npm run --silent build && echo "Kavro is served at http://127.0.0.1:5173/app/" && npx vite preview --host 127.0.0.1 --port 5173 --strictPort

bench: build
	@scripts/bench $(BUILD)

fuzz: setup
	@scripts/fuzz

format: setup
	@scripts/format

install: build
	@scripts/install install $(BUILD) $(PREFIX)

uninstall:
	@scripts/install uninstall $(BUILD) $(PREFIX)

package: build
	@cmake --build $(BUILD) --target package

check-package: package
	@scripts/check-package $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist
