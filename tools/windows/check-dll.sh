#!/usr/bin/env bash
# Reads a DLL's export and import tables and fails unless the library names
# itself quillmark.dll and exports exactly R_init_plumwick (ordinal 1) and
# check_rtf_brackets (ordinal 2), importing from nothing but R.dll, the C
# runtime it was built for (msvcrt or ucrt) and Windows itself. Then
# disassembles its code and fails on any aligned 256- or 512-bit move
# (vmovaps, vmovapd, vmovdqa, vmovdqa32, vmovdqa64 and the like, or a
# non-temporal move, on a ymm or zmm register): Windows aligns the stack to
# 16 bytes only, so such a move of a spilled value can fault. With
# QUILLMARK_EXPECT_AVX2=true it also fails unless the code holds 256-bit and
# 512-bit instructions, that is, the AVX2 and AVX-512 searches.
#   check-dll.sh DLL CRT [OBJDUMP] [NM]
set -euo pipefail
dll=$1
crt=$2
objdump=${3:-x86_64-w64-mingw32-objdump}
nm=${4:-x86_64-w64-mingw32-nm}
table=$("$objdump" -p "$dll")
fail() { echo "windows-dll: $*" >&2; exit 1; }

exports=$(sed -n '/^The Export Tables/,/^The Function Table/p' <<<"$table")
[ -n "$exports" ] || fail "no export table"
grep -q -E '^Name[[:space:]]+[0-9a-f]+ quillmark\.dll$' <<<"$exports" || fail "the DLL does not name itself quillmark.dll"
grep -q -E '^Ordinal Base[[:space:]]+1$' <<<"$exports" || fail "the ordinal base is not 1"
grep -q -E 'Export Address Table[[:space:]]+00000002$' <<<"$exports" || fail "the export address table does not hold two entries"

# "[ i] name": ordinal i plus the base.
names=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$exports" | sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] \(.*\)$/\1 \2/p' | sort)
expected=$'0 R_init_plumwick\n1 check_rtf_brackets'
[ "$names" = "$expected" ] || fail "exports are not exactly R_init_plumwick @1, check_rtf_brackets @2:"$'\n'"$names"

# The address at each ordinal is that of the function named for it.
image_base=$(sed -n 's/^ImageBase[[:space:]]*\([0-9a-f]*\)$/\1/p' <<<"$table")
for entry in "1 R_init_plumwick" "2 check_rtf_brackets"; do
  set -- $entry
  rva=$(sed -n "s/^[[:space:]]*\[ *[0-9]*\] +base\[ *$1\] \([0-9a-f]*\) Export RVA$/\1/p" <<<"$exports")
  address=$("$nm" "$dll" | sed -n "s/^\([0-9a-f]*\) T $2\$/\1/p")
  [ -n "$rva" ] && [ -n "$address" ] || fail "cannot find ordinal $1 or the symbol $2"
  [ $((0x$image_base + 0x$rva)) -eq $((0x$address)) ] || fail "ordinal $1 is not $2"
done

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table")
case $crt in msvcrt | ucrt) ;; *) fail "unknown C runtime: $crt" ;; esac
while read -r import; do
  case "${import,,}" in
    r.dll | kernel32.dll) ;;
    msvcrt.dll) [ "$crt" = msvcrt ] || fail "a $crt build imports $import" ;;
    ucrtbase.dll | api-ms-win-crt-*.dll) [ "$crt" = ucrt ] || fail "a $crt build imports $import" ;;
    *) fail "unexpected import: $import" ;;
  esac
done <<<"$imports"

code=$("$objdump" -d --no-show-raw-insn "$dll")
ymm_count=$(grep -c '%ymm' <<<"$code" || true)
zmm_count=$(grep -c '%zmm' <<<"$code" || true)
aligned=$(grep -E '[[:space:]]vmov(aps|apd|dqa|dqa32|dqa64|ntps|ntpd|ntdq|ntdqa)[[:space:]].*%[yz]mm' <<<"$code" || true)
[ -z "$aligned" ] || fail "aligned 256- or 512-bit moves in the code:"$'\n'"$(head -n 20 <<<"$aligned")"
if [ "${QUILLMARK_EXPECT_AVX2:-false}" = true ]; then
  [ "$ymm_count" -gt 0 ] || fail "no 256-bit instructions: the AVX2 search was not built"
  [ "$zmm_count" -gt 0 ] || fail "no 512-bit instructions: the AVX-512 search was not built"
fi

echo "windows-dll ($crt): $dll names itself quillmark.dll, ordinal base 1, exports:"
echo "  @1 R_init_plumwick, @2 check_rtf_brackets; imports: $(tr '\n' ' ' <<<"$imports")"
echo "  $ymm_count instructions on 256-bit registers and $zmm_count on 512-bit ones, none of them an aligned move"
