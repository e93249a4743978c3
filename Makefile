# Quillory: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
.PHONY: deps app native run test journeys bench soak fuzz format clean

deps:
	bash scripts/install-deps.sh

app: deps
	bash scripts/build.sh app

native: deps
	bash scripts/build.sh native

run: deps
	bash scripts/run.sh

# The npm packages are make test's first stage, beside work that needs none.
test:
	bash scripts/install-deps.sh debian
	bash scripts/test.sh

journeys: deps
	bash scripts/journeys.sh

bench: deps
	bash scripts/bench.sh

soak: deps
	bash scripts/soak.sh

fuzz: deps
	bash scripts/fuzz.sh

format: deps
	bash scripts/format.sh

clean:
	rm -rf build build-run build-tsan build-fuzz build-bench app/dist
