#!/usr/bin/env bash
# `scripts/dev skipped` reads a test run's log as ctest writes it and lists every skip with its
# reason: GoogleTest's (with and without a message), a script's "SKIP: " line (status 77), the
# rows of a test's table that say "skipped: "; nothing for the tests that ran, whatever their
# names and output say.
#   skipped_list_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/Testing/Temporary"
cat >"$work/Testing/Temporary/LastTest.log" <<'LOG'
Start testing: Jan 02 09:20 UTC
----------------------------------------------------------
1/5 Testing: html.Browser.PagesLoad
1/5 Test: html.Browser.PagesLoad
Command: "/build/tests/html/velmora_html_tests" "--gtest_filter=Browser.PagesLoad"
Output:
----------------------------------------------------------
[ RUN      ] Browser.PagesLoad
/src/tests/html/HtmlSafetyTest.cpp:87: Skipped
/usr/bin/chromium is missing: install Debian's chromium package
[  SKIPPED ] Browser.PagesLoad (0 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Browser.PagesLoad
<end of output>
Test time =   0.00 sec
----------------------------------------------------------
Test Pass Reason:
Skip regular expression found in output. Regex=[\[  SKIPPED \]]
2/5 Testing: Saves.Skipped
2/5 Test: Saves.Skipped
Output:
----------------------------------------------------------
[ RUN      ] Saves.Skipped
note: nothing Skipped here
skipped: a word in a passing test's output
[       OK ] Saves.Skipped (1 ms)
<end of output>
Test Passed.
3/5 Testing: fault.Quiet
3/5 Test: fault.Quiet
Output:
----------------------------------------------------------
[ RUN      ] Quiet.Skip
/src/tests/fault/X.cpp:12: Skipped

[  SKIPPED ] Quiet.Skip (0 ms)
<end of output>
4/5 Testing: window_manager_openbox
4/5 Test: window_manager_openbox
Output:
----------------------------------------------------------
SKIP: openbox is not installed
<end of output>
5/5 Testing: kill_campaign
5/5 Test: kill_campaign
Output:
----------------------------------------------------------
| case | runs | kills mid-save | mixed right after kill |
|---|---|---|---|
| album, build disk | 100 | 37 | 0 |
| album, vfat image | skipped: mkfs.vfat is missing | | |
| playlist, vfat image | skipped: mkfs.vfat is missing | | |
<end of output>
Test Passed.
LOG
got=$(bash "$source_dir/scripts/dev" skipped "$work")
want="html.Browser.PagesLoad: /usr/bin/chromium is missing: install Debian's chromium package
fault.Quiet: (no reason given)
window_manager_openbox: openbox is not installed
kill_campaign (album, vfat image): mkfs.vfat is missing
kill_campaign (playlist, vfat image): mkfs.vfat is missing"
if [ "$got" != "$want" ]; then
    echo "FAIL: the skipped list is"
    echo "$got"
    echo "--- where it should be"
    echo "$want"
    exit 1
fi
rm "$work/Testing/Temporary/LastTest.log"
[ "$(bash "$source_dir/scripts/dev" skipped "$work")" = "No test skipped." ] ||
    { echo "FAIL: a folder without a test run lists skips"; exit 1; }
echo "ok"
