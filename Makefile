# Development tasks for the quillmark package. `make demo` and `make test`
# do all the set-up they need on a fresh machine with R and a C++ compiler.

SHELL   := /bin/bash
R       ?= R
RSCRIPT ?= Rscript
PKG     := quillmark
VERSION := $(shell sed -n 's/^Version: *//p' DESCRIPTION)
TARBALL := $(PKG)_$(VERSION).tar.gz
LIB     := $(CURDIR)/.lib
BUILD   := $(CURDIR)/build
R_CPPFLAGS := $(shell $(R) CMD config --cppflags)

# Warnings on for every build of the package made from here.
export R_MAKEVARS_USER := $(CURDIR)/tools/Makevars.dev
# No network here: the check must not try to reach CRAN or a time server.
export _R_CHECK_CRAN_INCOMING_REMOTE_ := false
export _R_CHECK_SYSTEM_CLOCK_ := 0
# R CMD check and the coverage count run the test files in parallel, one
# to a processor, on at most 8 (covr keeps the counts of every process that
# loads the package it traces). Every other run keeps them in its own
# process: a memory tool or a Windows R under Wine sees only the process it
# runs.
export TESTTHAT_CPUS ?= $(shell n=$$(nproc 2>/dev/null || echo 2); echo $$(( n > 8 ? 8 : n )))
export TESTTHAT_PARALLEL := false

NATIVE_CXXFLAGS := -std=c++17 -O2 -g -Wall -Wextra -Wpedantic -Wconversion -Wshadow \
	-Isrc $(R_CPPFLAGS)
NATIVE_HEADERS := $(wildcard src/*.h native/*.h)
SHLIB_EXT := $(shell $(RSCRIPT) -e 'cat(.Platform$$dynlib.ext)')
ARM64_CXX ?= aarch64-linux-gnu-g++
QEMU_ARM64 ?= qemu-aarch64

FUZZ_SECONDS ?= 60
CLANGXX ?= clang++
SANITIZERS := -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer

MINGW   ?= x86_64-w64-mingw32
WINDOWS := $(BUILD)/windows

.PHONY: all install demo test test-deps check test-summary native-test arm64-test cross-test windows-dll windows-test coverage native-coverage cause-eval lint site bench fuzz sanitize valgrind clean

all: install

# The package in .lib, installed again only when one of the files it is
# built from changed since (the stamp inside the installed package goes
# with it), after the packages it imports, from CRAN where they are missing.
INSTALL_STAMP := $(LIB)/$(PKG)/installed-from-checkout
INSTALL_SOURCES := DESCRIPTION NAMESPACE configure.win tools/Makevars.dev $(shell find R src inst man -type f)
install: $(INSTALL_STAMP)

$(INSTALL_STAMP): $(INSTALL_SOURCES)
	@$(RSCRIPT) -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) install.packages(p)' \
	  $(IMPORT_PACKAGES)
	mkdir -p $(LIB)
	$(R) CMD INSTALL --preclean --no-multiarch --library=$(LIB) .
	@rm -f src/*.o src/*.so src/*.dll
	touch $@

# Checks the bundled examples, or FILE=path.rtf.
demo: install
	R_LIBS=$(LIB) $(RSCRIPT) tools/demo.R $(if $(FILE),"$(FILE)")

# R CMD check runs the test suite against the built package.
test: check native-test

# The R packages the package imports and the tests and the vignette use,
# from CRAN where they are
# missing, and pandoc, which R's vignette build calls, from Debian's
# packages where it is missing and this is a Debian machine run as root.
IMPORT_PACKAGES := cli fs
TEST_PACKAGES := $(IMPORT_PACKAGES) testthat R6 withr rlang knitr rmarkdown rtf
test-deps:
	@$(RSCRIPT) -e 'for (p in commandArgs(TRUE)) if (!requireNamespace(p, quietly = TRUE)) install.packages(p)' \
	  $(TEST_PACKAGES)
	@command -v pandoc >/dev/null || { [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null && \
	  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends pandoc >/dev/null; } || \
	  { echo "make test needs pandoc to build the vignette: install it (Debian: apt-get install pandoc)"; exit 1; }

# The package is built from a copy of the checkout without build/, .lib/ and
# .git/: R CMD build copies the whole folder before it drops what
# .Rbuildignore names.
check: test-deps
	rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check/source
	tar -c --exclude=./build --exclude=./.lib --exclude=./.git . | tar -x -C $(BUILD)/check/source
	cd $(BUILD)/check && $(R) CMD build --no-manual source
	@# R CMD check shows its tests' output only once they end: their line
	@# for each test file is followed as it is written.
	cd $(BUILD)/check && { TESTTHAT_PARALLEL=true $(R) CMD check --no-manual $(TARBALL) & check=$$!; \
	  tail -F -n +1 -s 0.1 --pid=$$check $(PKG).Rcheck/tests/testthat.Rout 2>/dev/null | \
	    grep --line-buffered -E '^(ok|FAIL) +test-' | sed -u 's/^/    /; 1s/^/\n/' & \
	  wait $$check; status=$$?; wait; exit $$status; }
	@log=$(BUILD)/check/$(PKG).Rcheck/00check.log; \
	  status=$$(grep '^Status:' $$log); echo "R CMD check: $$status"; \
	  if grep -q -E '^Status:.*(ERROR|WARNING)' $$log; then exit 1; fi
	@$(MAKE) --no-print-directory test-summary

# The counts of the last check's test run.
test-summary:
	@sed -n 's/.*\[ FAIL \([0-9]*\) | WARN [0-9]* | SKIP \([0-9]*\) | PASS \([0-9]*\) \]/testthat: \3 passed, \1 failed, \2 skipped/p' \
	  $(BUILD)/check/$(PKG).Rcheck/tests/testthat.Rout | tail -n 1

# The vector and portable searches against the byte-at-a-time model.
native-test: $(BUILD)/choice_test $(BUILD)/differential $(BUILD)/differential-portable
	$(BUILD)/choice_test
	$(BUILD)/differential
	$(BUILD)/differential-portable

# The choice of search on a table of processors.
$(BUILD)/choice_test: native/choice_test.cpp $(NATIVE_HEADERS)
	@mkdir -p $(BUILD)
	$(CXX) $(NATIVE_CXXFLAGS) $< -o $@

$(BUILD)/differential: native/differential.cpp $(NATIVE_HEADERS)
	@mkdir -p $(BUILD)
	$(CXX) $(NATIVE_CXXFLAGS) $< -o $@

$(BUILD)/differential-portable: native/differential.cpp $(NATIVE_HEADERS)
	@mkdir -p $(BUILD)
	$(CXX) $(NATIVE_CXXFLAGS) -DQUILLMARK_PORTABLE $< -o $@

# The NEON search, cross-built for 64-bit ARM and run under emulation.
arm64-test: native/differential.cpp $(NATIVE_HEADERS)
	@mkdir -p $(BUILD)
	$(ARM64_CXX) $(NATIVE_CXXFLAGS) -static $< -o $(BUILD)/differential-arm64
	$(ARM64_CXX) $(NATIVE_CXXFLAGS) -static native/choice_test.cpp -o $(BUILD)/choice_test-arm64
	$(QEMU_ARM64) $(BUILD)/choice_test-arm64
	$(QEMU_ARM64) $(BUILD)/differential-arm64

# quillmark.dll for 64-bit Windows, cross-built with mingw-w64 against R's
# headers (with R for Windows' configuration header) and an import library
# for the R.dll entry points it calls, once for each C runtime: msvcrt,
# mingw-w64's default, and UCRT, which R for Windows builds packages against
# from R 4.2 on. Then each one's export and import tables are checked.
WINDOWS_CRTS := msvcrt ucrt
MINGW_CXXFLAGS := -std=gnu++14 -O2 -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Werror -DNDEBUG \
	-Itools/windows $(R_CPPFLAGS)
# A UCRT build finds mingw-w64's UCRT import library where the compiler
# links msvcrt's.
UCRT_RUNTIME := $(WINDOWS)/ucrt-runtime
crt_flags = $(if $(filter ucrt,$(1)),-D_UCRT -L$(UCRT_RUNTIME))

windows-dll: $(WINDOWS_CRTS:%=windows-dll-%)

$(UCRT_RUNTIME)/libmsvcrt.a:
	@mkdir -p $(@D)
	cp "$$($(MINGW)-gcc -print-file-name=libucrt.a)" $@

# The flags that configure.win finds for the cross compiler, as R finds them
# for Rtools' own: the AVX2 search where the assembler rewrites aligned
# vector moves.
WINDOWS_AVX2_FLAGS = $(shell QUILLMARK_CXX=$(MINGW)-g++ sh configure.win >&2 && \
	sed -n 's/^PKG_CXXFLAGS = $$(CXX_VISIBILITY) *//p' src/Makevars.win && rm -f src/Makevars.win)

windows-dll-%: $(UCRT_RUNTIME)/libmsvcrt.a
	@mkdir -p $(WINDOWS)/$*
	$(MINGW)-dlltool -d tools/windows/R.def -l $(WINDOWS)/$*/libR.dll.a
	flags="$(WINDOWS_AVX2_FLAGS)"; \
	for source in check_rtf_brackets init; do \
	  $(MINGW)-g++ $(call crt_flags,$*) $(MINGW_CXXFLAGS) $$flags -c src/$$source.cpp -o $(WINDOWS)/$*/$$source.o \
	    || exit 1; \
	done; \
	echo "$$flags" > $(WINDOWS)/$*/avx2-flags
	$(MINGW)-g++ $(call crt_flags,$*) -shared -static-libgcc -o $(WINDOWS)/$*/quillmark.dll src/quillmark-win.def \
	  $(WINDOWS)/$*/check_rtf_brackets.o $(WINDOWS)/$*/init.o -L$(WINDOWS)/$*/ -lR
	QUILLMARK_EXPECT_AVX2=$$(grep -q QUILLMARK_WINDOWS_AVX2 $(WINDOWS)/$*/avx2-flags && echo true || echo false) \
	  tools/windows/check-dll.sh $(WINDOWS)/$*/quillmark.dll $* $(MINGW)-objdump $(MINGW)-nm

# quillmark.dll run under Wine, for each C runtime, by a driver that loads it
# beside a stand-in for R.dll: its exports and registration are checked, then
# its findings on the test suite's cases, native/corpus, inst/extdata and
# generated edge inputs must match the Linux build's byte for byte.
WINE ?= wine
# Outside the checkout: the prefix links its drive Z: to /, which a copy of
# the checkout would follow.
WINEPREFIX ?= $(or $(XDG_CACHE_HOME),$(HOME)/.cache)/quillmark/wine
# Paths relative to the checkout, which both platforms print alike.
WINDOWS_TEST := build/windows-test
windows-test: windows-dll install $(WINDOWS_CRTS:%=windows-driver-%)
	$(RSCRIPT) tools/windows/write-inputs.R $(WINDOWS_TEST)
	for list in paths directory; do \
	  $(RSCRIPT) tools/windows/findings.R $(LIB) $(WINDOWS_TEST)/$$list.txt $(WINDOWS_TEST)/linux-$$list.txt || exit 1; \
	done
	WINE="$(WINE)" WINEPREFIX=$(WINEPREFIX) tools/windows/run-test.sh $(WINDOWS_TEST) build/windows $(WINDOWS_CRTS)

# The stand-in R.dll and the driver, beside each quillmark.dll.
windows-driver-%: windows-dll-%
	$(MINGW)-g++ $(call crt_flags,$*) $(MINGW_CXXFLAGS) -shared -static-libgcc -o $(WINDOWS)/$*/R.dll \
	  tools/windows/R-stand-in.def tools/windows/r_stand_in.cpp
	$(MINGW)-g++ $(call crt_flags,$*) $(MINGW_CXXFLAGS) $$(cat $(WINDOWS)/$*/avx2-flags) -Isrc -static \
	  -o $(WINDOWS)/$*/driver.exe tools/windows/driver.cpp

# The native tests cross-built for a big-endian and a 32-bit processor, where
# the portable search runs, under user-mode emulation.
CROSS_TARGETS := s390x-linux-gnu:qemu-s390x i686-linux-gnu:qemu-i386
cross-test: native/differential.cpp $(NATIVE_HEADERS)
	@mkdir -p $(BUILD)
	for target in $(CROSS_TARGETS); do \
	  triplet=$${target%%:*}; emulator=$${target##*:}; \
	  $$triplet-g++ $(NATIVE_CXXFLAGS) -static $< -o $(BUILD)/differential-$$triplet || exit 1; \
	  echo "$$emulator $(BUILD)/differential-$$triplet"; \
	  $$emulator $(BUILD)/differential-$$triplet || exit 1; \
	done

# clang-tidy (its checks in .clang-tidy) and cppcheck over the library's
# sources; lintr (its settings in .lintr) over the R code, tests and
# vignette, and the spelling of the docs (inst/WORDLIST holds the words
# that are right).
lint: install
	clang-tidy --quiet src/check_rtf_brackets.cpp src/init.cpp -- -std=c++14 $(R_CPPFLAGS)
	cppcheck --force --error-exitcode=1 --enable=warning,style,performance,portability --std=c++14 --quiet \
	  --suppress=missingIncludeSystem -Isrc src
	R_LIBS=$(LIB) $(RSCRIPT) tools/lint-r.R
	@echo "lint: clean"

# The pkgdown site, offline, into build/site, against the package installed
# in .lib (so that no package is looked up on CRAN); then every link between
# its pages must resolve.
SITE := $(BUILD)/site
# Where the system lets it, the build runs with no network at all.
SITE_OFFLINE = $(shell unshare -n true 2>/dev/null && echo unshare -n)
site: install test-deps
	rm -rf $(SITE)
	R_LIBS=$(LIB) $(SITE_OFFLINE) $(RSCRIPT) tools/site.R $(SITE)
	$(RSCRIPT) tools/check-site-links.R $(SITE)

# How often the likely cause stands on the byte that broke a file, on files
# written by the rtf package, pandoc and a writer that wraps cells in groups.
# The writers' R packages in build/eval-lib (from CRAN where Debian's
# r-cran-* packages do not have them), after LibreOffice and the libraries
# those packages build against (flextable's gdtools, textshaping and ragg;
# curl, xml2, fs) from Debian's packages where this is a Debian machine run
# as root; then the figures. The writers' files and the reader's texts are
# kept under build/cause-eval.
EVAL_DEBS := libreoffice-writer libcairo2-dev libharfbuzz-dev libfribidi-dev libfontconfig1-dev libfreetype6-dev \
	libpng-dev libtiff-dev libjpeg-dev libwebp-dev libcurl4-openssl-dev libxml2-dev libuv1-dev
cause-eval: install test-deps
	@missing="$$(for p in $(EVAL_DEBS); do dpkg -s $$p >/dev/null 2>&1 || echo $$p; done)"; \
	  [ -z "$$missing" ] || { [ "$$(id -u)" = 0 ] && command -v apt-get >/dev/null && \
	  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $$missing >/dev/null; } || \
	  echo "cause-eval: not installed: $$missing; writers that need them are left out"
	$(RSCRIPT) tools/cause-eval/install.R $(BUILD)/eval-lib
	R_LIBS=$(LIB) $(RSCRIPT) tools/cause-eval/cause-eval.R $(N)

# Coverage-guided fuzzing of the checker against the byte-at-a-time model,
# for FUZZ_SECONDS seconds, seeded with the bundled examples and native/corpus.
fuzz:
	@mkdir -p $(BUILD)/fuzz-corpus
	$(CLANGXX) -std=c++17 -O1 -g -fsanitize=fuzzer $(SANITIZERS) -Isrc $(R_CPPFLAGS) \
	  native/fuzz_checker.cpp -o $(BUILD)/fuzz_checker
	$(BUILD)/fuzz_checker -max_total_time=$(FUZZ_SECONDS) -max_len=262144 -print_final_stats=1 -timeout=10 \
	  $(BUILD)/fuzz-corpus native/corpus inst/extdata

# Line coverage of R/ and src/ by the test suite, with covr (from CRAN where
# it is missing), beside that of src/ by the native tests, with gcov.
coverage: test-deps native-coverage
	@$(RSCRIPT) -e 'if (!requireNamespace("covr", quietly = TRUE)) install.packages("covr")'
	TESTTHAT_PARALLEL=true QUILLMARK_NATIVE_COVERAGE=$(NATIVE_COVERAGE)/lines.csv $(RSCRIPT) tools/coverage.R

# The native tests built for gcov and run: every search this processor can
# run, the portable build, and the choice of search.
NATIVE_COVERAGE := $(BUILD)/native-coverage
native-coverage:
	rm -rf $(NATIVE_COVERAGE) && mkdir -p $(NATIVE_COVERAGE)
	$(CXX) $(NATIVE_CXXFLAGS) -O1 --coverage native/choice_test.cpp -o $(NATIVE_COVERAGE)/choice_test
	$(CXX) $(NATIVE_CXXFLAGS) -O1 --coverage native/differential.cpp -o $(NATIVE_COVERAGE)/differential
	$(CXX) $(NATIVE_CXXFLAGS) -O1 --coverage -DQUILLMARK_PORTABLE native/differential.cpp \
	  -o $(NATIVE_COVERAGE)/differential-portable
	for test in choice_test differential differential-portable; do $(NATIVE_COVERAGE)/$$test >/dev/null || exit 1; done
	$(RSCRIPT) tools/native-coverage.R $(NATIVE_COVERAGE)

# $(call install-into,DIR,MAKEVARS): installs the package into DIR/lib with
# MAKEVARS as the user's Makevars, keeping R's output in DIR/install.log.
define install-into
	rm -rf $(1) && mkdir -p $(1)/lib
	R_MAKEVARS_USER=$(2) $(R) CMD INSTALL --preclean --no-multiarch --no-test-load --library=$(1)/lib . \
	  >$(1)/install.log 2>&1 || { cat $(1)/install.log; exit 1; }
	@rm -f src/*.o src/*.so src/*.dll
endef

# Under a memory tool the test files run side by side, as many at a time as
# there are processors, up to 12 (each R under memcheck takes up to 1 GB).
TOOL_JOBS ?= $(shell n=$$(nproc 2>/dev/null || echo 1); echo $$((n < 12 ? n : 12)))

# The test suite against a build with AddressSanitizer and UBSan. R itself is
# not built with them, so their runtime is preloaded and leak checks (which
# would report R's own memory) are off. First the differential test built
# with them, which runs every search this processor can, not only the one
# the library takes.
ASAN_RUNTIME = $(shell $(CXX) -print-file-name=libasan.so)
sanitize: test-deps
	$(call install-into,$(BUILD)/sanitize,$(CURDIR)/tools/Makevars.sanitize)
	$(CXX) $(NATIVE_CXXFLAGS) -O1 $(SANITIZERS) native/differential.cpp -o $(BUILD)/sanitize/differential
	$(BUILD)/sanitize/differential
	tools/run-tests-apart.sh $(TOOL_JOBS) $(BUILD)/sanitize/tests env QUILLMARK_UNDER_MEMORY_TOOL=true \
	  LD_PRELOAD=$(ASAN_RUNTIME) ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  R_LIBS=$(BUILD)/sanitize/lib $(RSCRIPT) tools/run-tests.R
	@! cat $(BUILD)/sanitize/tests/*.log | grep -q -E 'runtime error|ERROR: AddressSanitizer'
	@echo "sanitize: no reports"

# The test suite with R under valgrind's memcheck, a process and a log for
# each test file; any error fails.
valgrind: test-deps
	$(call install-into,$(BUILD)/valgrind,$(CURDIR)/tools/Makevars.valgrind)
	tools/run-tests-apart.sh $(TOOL_JOBS) $(BUILD)/valgrind/tests env QUILLMARK_UNDER_MEMORY_TOOL=true \
	  R_LIBS=$(BUILD)/valgrind/lib $(R) -d "valgrind --tool=memcheck --error-exitcode=1 \
	  --log-file=$(BUILD)/valgrind/memcheck.%p.log" --vanilla --no-echo -f tools/run-tests.R --args \
	  || { grep -L 'ERROR SUMMARY: 0 errors' $(BUILD)/valgrind/memcheck.*.log | xargs -r cat; exit 1; }
	@cat $(BUILD)/valgrind/memcheck.*.log | grep -c 'ERROR SUMMARY: 0 errors' | sed 's/$$/ processes under memcheck, each with 0 errors/'

# Speed and memory against reading alone (cat), `wc -l`, the per-character
# design and the library as built at BENCH_BASELINE, on files of BENCH_GIB
# GiB (default 1), over BENCH_ROUNDS interleaved rounds, on a processor that
# the header names with the search the library takes there; then every
# search the processor can run, forced. Built with R's normal flags; prints
# figures and never fails on them.
BENCH_GIB ?= 1
BENCH_ROUNDS ?= 5
# The last commit before the one-pass search.
BENCH_BASELINE ?= 5bcd437
# One processor for the whole benchmark (the check, cat and wc alike), so that
# the scheduler's moves between processors stay out of the figures; set
# BENCH_CPU= to leave it unpinned.
BENCH_CPU ?= $(shell n=$$(nproc 2>/dev/null) && echo $$((n - 1)))
BENCH_PIN = $(if $(BENCH_CPU),$(if $(shell command -v taskset 2>/dev/null),taskset -c $(BENCH_CPU)))
bench:
	$(call install-into,$(BUILD)/bench,/dev/null)
	cp bench/per_character.cpp $(BUILD)/bench/
	cd $(BUILD)/bench && R_MAKEVARS_USER=/dev/null $(R) CMD SHLIB -o per_character$(SHLIB_EXT) per_character.cpp >/dev/null
	rm -rf $(BUILD)/bench/previous && mkdir -p $(BUILD)/bench/previous
	if git archive $(BENCH_BASELINE) src 2>/dev/null | tar -x -C $(BUILD)/bench/previous; then \
	  cd $(BUILD)/bench/previous/src && R_MAKEVARS_USER=/dev/null $(R) CMD SHLIB -o ../../previous$(SHLIB_EXT) \
	    check_rtf_brackets.cpp init.cpp >/dev/null; \
	fi
	$(CXX) -O2 -o $(BUILD)/bench/make_inputs bench/make_inputs.cpp
	$(CXX) -O2 -Isrc -o $(BUILD)/bench/processor bench/processor.cpp
	previous=$(BUILD)/bench/previous$(SHLIB_EXT); [ -f $$previous ] || previous=none; \
	QUILLMARK_BENCH_PROCESSOR="$$($(BENCH_PIN) $(BUILD)/bench/processor)" $(BENCH_PIN) $(RSCRIPT) bench/bench.R $(BUILD)/bench/lib $(BUILD)/bench/per_character$(SHLIB_EXT) $$previous \
	  $(BUILD)/bench/make_inputs $(BENCH_GIB) $(BENCH_ROUNDS)
	@# Every search this processor can run, forced, on files of 256 MiB.
	$(CXX) -std=c++17 -O2 -Isrc $(R_CPPFLAGS) -o $(BUILD)/bench/searches bench/searches.cpp
	for kind in table picture; do $(BUILD)/bench/make_inputs $$kind $(BUILD)/bench/$$kind.rtf 268435456 || exit 1; done
	$(BENCH_PIN) $(BUILD)/bench/searches $(BENCH_ROUNDS) $(BUILD)/bench/table.rtf $(BUILD)/bench/picture.rtf
	rm -f $(BUILD)/bench/table.rtf $(BUILD)/bench/picture.rtf

clean:
	rm -rf $(BUILD) $(LIB) src/*.o src/*.so src/*.dll
