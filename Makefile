.PHONY: run test bench setup fuzz package test-package

run:
	scripts/run.sh

test:
	scripts/test.sh

bench:
	scripts/bench.sh

setup:
	scripts/setup.sh --test

fuzz:
	scripts/fuzz.sh

package:
	scripts/package.sh

test-package:
	scripts/test-deb.sh
