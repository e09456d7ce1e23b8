#!/bin/bash
# Runs the libFuzzer targets of the XML reader and the INI text table, one
# minute each (FUZZ_SECONDS to change), in a clang build of their own.
#   scripts/fuzz-common1.sh [build-dir]
# Crashes land in the build dir's fuzz-common1/ folder as crash-* files.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-$source_dir/build-fuzz-common1}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_BUILD_JOBS:-4}

if ! command -v clang++ >/dev/null; then
    echo "fuzz-common1: clang++ is needed (Debian package clang)" >&2
    exit 1
fi

cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVEK_SANITIZE=ON \
    -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF >/dev/null

work=$build_dir/fuzz-common1
mkdir -p "$work"
targets=(yxmp initexttable)

if cmake --build "$build_dir" --target help | grep -q fuzz_common1_yxmp; then
    cmake --build "$build_dir" --target "${targets[@]/#/fuzz_common1_}" -j"$jobs"
    for t in "${targets[@]}"; do
        cp "$(find "$build_dir" -type f -name "fuzz_common1_$t" -perm -u+x | head -n1)" "$work/fuzz_common1_$t"
    done
else
    # The fuzz folder is not part of the build yet: build the layers the
    # targets use, then compile the targets with their library sources by hand.
    cmake --build "$build_dir" --target vek_core vek_text -j"$jobs"
    declare -A sources=(
        [yxmp]="common/YXmp.cpp common/TextConversions.cpp"
        [initexttable]="common/IniTextTable.cpp common/TextConversions.cpp")
    for t in "${targets[@]}"; do
        files=("$source_dir/fuzz/common1/fuzz_$t.cpp")
        for f in ${sources[$t]}; do files+=("$source_dir/$f"); done
        clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -I"$source_dir" "${files[@]}" \
            -L"$build_dir/bin" -Wl,-rpath,"$build_dir/bin" -lvek_text -lvek_core -o "$work/fuzz_common1_$t"
    done
fi

# Seeds: the documents the readers meet, from the system and a few of our own.
xml_corpus=$work/corpus-yxmp
ini_corpus=$work/corpus-initexttable
mkdir -p "$xml_corpus" "$ini_corpus"
for f in /etc/fonts/fonts.conf /etc/fonts/conf.d/*.conf; do
    [ -f "$f" ] && cp "$f" "$xml_corpus/" 2>/dev/null || true
done
printf '<?xml version="1.0" encoding="utf-8"?>\n<skin a="1" b=\x27&amp;\x27><?Script x < y ?>\n<t>one  two/three = x</t><!-- c --><e/></skin>\n' >"$xml_corpus/seed-skin.xml"
printf '<?xml version="1.0" encoding="EUC-KR"?><a><![CDATA[x]]></A>' >"$xml_corpus/seed-euckr.xml"
printf '\xff\xfe<\x00a\x00/\x00>\x00' >"$xml_corpus/seed-utf16.xml"
printf '[Main]\nA = 1 ; note\n"quoted key" = "value"\nB=ab"c;d\n[ main ]\nC=3\n' >"$ini_corpus/seed.ini"
printf '\xff\xfe[\x00S\x00]\x00\n\x00k\x00=\x00v\x00' >"$ini_corpus/seed-utf16.ini"
printf '[]\nx=1\n[S]\r\n;c=d\r\nnoequals\r\n"k"\r\n' >"$ini_corpus/seed-edges.ini"

status=0
for t in "${targets[@]}"; do
    echo "== fuzz_common1_$t for ${seconds}s"
    (cd "$work" && ASAN_OPTIONS=detect_leaks=1 "./fuzz_common1_$t" -max_total_time="$seconds" \
        -max_len=65536 -timeout=10 -rss_limit_mb=4096 "corpus-$t") || status=1
done
exit $status
