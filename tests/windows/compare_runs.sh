#!/usr/bin/env bash
# Holds the files the shared core tests wrote on Windows against those the same tests wrote on
# Linux (both kept with VELMORA_KEEP_TEST_FILES, one folder per test): every test that ran on
# Windows must have run on Linux and written the same files with the same bytes.
#
#   tests/windows/compare_runs.sh LINUX_FOLDER WINDOWS_FOLDER
set -euo pipefail
linux=${1:?the folder of the Linux run}
windows=${2:?the folder of the Windows run}
tests=0 files=0 differing=0
for folder in "$windows"/*/; do
    name=$(basename "$folder")
    tests=$((tests + 1))
    if [ ! -d "$linux/$name" ]; then
        echo "DIFFERS: $name ran on Windows only" >&2
        differing=$((differing + 1))
        continue
    fi
    files=$((files + $(find "$folder" -type f | wc -l)))
    if ! diff -r -q "$linux/$name" "$folder" >&2; then
        differing=$((differing + 1))
    fi
done
linux_only=$(comm -23 <(ls "$linux" | sort) <(ls "$windows" | sort) | wc -l)
echo "shared tests compared: $tests, files: $files, differing: $differing (Linux-only tests: $linux_only)"
[ "$tests" -gt 0 ] && [ "$differing" -eq 0 ]
