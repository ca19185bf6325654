#!/usr/bin/env bash
# Checks how the kernel-mode image camfx.sys is made, from its headers
# (objdump -p, -h), its symbol table and the objects it was linked from,
# and fails naming every rule it breaks:
#   machine      32-bit x86 (pei-i386)
#   subsystem    native
#   entry        the entry point is the exported DriverEntry
#   imports      from ntoskrnl.exe and hal.dll only
#   exports      exactly the names given, undecorated
#   sections     only .text .data .rdata .bss .edata .idata .reloc; none both
#                writable and executable; base relocations present
#   tls          no thread-local storage directory or section
#   constructors no static constructor or destructor in any object
#   c++ runtime  no C++ runtime or unwinder symbol
#
# Usage: kernel-image-check.sh [--quiet] IMAGE SYMBOL_IMAGE BUILD_DIR EXPORT...
#   SYMBOL_IMAGE is IMAGE before stripping; BUILD_DIR holds the objects.
set -euo pipefail

quiet=0
if [ "${1:-}" = --quiet ]; then
  quiet=1
  shift
fi
image=$1 symbols=$2 build=$3
shift 3
triplet=i686-w64-mingw32
objdump=$triplet-objdump
nm=$triplet-nm

failures=0
fail() {
  failures=$((failures + 1))
  [ "$quiet" = 1 ] || echo "camfx kernel image: $1: $2" >&2
}

headers=$("$objdump" -p "$image")
sections=$("$objdump" -h "$image")

# machine
grep -q 'file format pei-i386' <<<"$headers" || fail machine "not a 32-bit x86 PE image"

# subsystem
grep -qE '^Subsystem[[:space:]]+00000001' <<<"$headers" ||
  fail subsystem "$(grep -E '^Subsystem' <<<"$headers" | tr -s '\t' ' ' || echo 'none'), not native"

# entry: the address the export table gives DriverEntry.
entry=$(sed -n 's/^AddressOfEntryPoint[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$headers")
index=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] DriverEntry$/\1/p')
driver_entry=
if [ -n "$index" ]; then
  driver_entry=$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$headers" |
    sed -n "s/^[[:space:]]*\[ *$index\] +base\[ *[0-9]*\] *\([0-9a-fA-F]*\) Export RVA$/\1/p")
fi
if [ -z "$driver_entry" ] || [ -z "$entry" ] || [ $((16#$driver_entry)) -ne $((16#$entry)) ]; then
  fail entry "the entry point (RVA ${entry:-none}) is not the exported DriverEntry (RVA ${driver_entry:-none})"
fi

# imports
while read -r dll; do
  case "${dll,,}" in
    ntoskrnl.exe | hal.dll) ;;
    *) fail imports "imports from $dll" ;;
  esac
done < <(sed -n 's/^[[:space:]]*DLL Name: *//p' <<<"$headers")

# exports
actual=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] \(.*\)$/\1/p' | LC_ALL=C sort)
while read -r name; do
  [ -n "$name" ] && fail exports "missing: $name"
done < <(LC_ALL=C comm -23 <(printf '%s\n' "$@" | LC_ALL=C sort) <(printf '%s\n' "$actual"))
while read -r name; do
  [ -n "$name" ] && fail exports "unexpected: $name"
done < <(LC_ALL=C comm -13 <(printf '%s\n' "$@" | LC_ALL=C sort) <(printf '%s\n' "$actual"))

# sections: a name line is followed by its flags line.
saw_reloc=0
while read -r name flags; do
  case "$name" in
    .text | .data | .rdata | .bss | .edata | .idata) ;;
    .reloc) saw_reloc=1 ;;
    .tls*) fail tls "a $name section" ;;
    *) fail sections "unexpected section $name" ;;
  esac
  if [[ "$flags" == *CODE* && "$flags" != *READONLY* ]]; then
    fail sections "$name is writable and executable"
  fi
done < <(awk '/^ *[0-9]+ /{name=$2; getline; gsub(/^[ \t]+/, ""); print name, $0}' <<<"$sections")
[ "$saw_reloc" = 1 ] || fail sections "no base relocations (.reloc): the image cannot be moved"

# tls
tls=$(grep -E 'Thread Storage Directory' <<<"$headers" | awk '{print $3, $4}' || true)
[ -z "$tls" ] || [ "$tls" = "00000000 00000000" ] || fail tls "a thread storage directory ($tls)"

# constructors: the objects' sections, as the compiler left them.
objects=$(find "$build/CMakeFiles/camfx_objects.dir" "$build/CMakeFiles/camfx_kernel_exports.dir" \
  -name '*.obj' 2>/dev/null | LC_ALL=C sort || true)
[ -n "$objects" ] || fail constructors "no objects found under $build/CMakeFiles"
for object in $objects; do
  found=$("$objdump" -h "$object" | awk '/^ *[0-9]+ /{print $2}' |
    grep -E '^\.(ctors|dtors|init_array|fini_array|tls)' | tr '\n' ' ' || true)
  [ -z "$found" ] || fail constructors "${object#"$build"/} has ${found% }"
done

# c++ runtime
runtime=$("$nm" "$symbols" 2>/dev/null | awk '{print $NF}' |
  grep -E '^_*(_cxa_|_gxx_personality|Unwind_|_Znw|_Zna|_Zdl|_Zda|_ZSt|_ZTI|_ZTV|_ZTS|atexit|_onexit)' |
  tr '\n' ' ' || true)
[ -z "$runtime" ] || fail "c++ runtime" "uses ${runtime% }"

if [ "$failures" -ne 0 ]; then
  [ "$quiet" = 1 ] || echo "camfx kernel image: $image breaks $failures rule(s)" >&2
  exit 1
fi
imports=$(sed -n 's/^[[:space:]]*DLL Name: *//p' <<<"$headers" | tr '\n' ' ')
echo "== camfx kernel image: $(basename "$image") OK: native, entry DriverEntry, $# exports, imports from ${imports% }" >&2

# The largest stack frames, for callers on the 12 KB kernel stacks of 32-bit
# Windows (a frame over a page is probed, and named here).
"$objdump" -d --no-show-raw-insn "$symbols" |
  awk '/^[0-9a-f]+ <.*>:$/ {f = $2}
       /mov +\$0x[0-9a-f]+,%eax/ {n = substr($NF, 4, index($NF, ",") - 4)}
       /call.*___chkstk_ms/ {print n, f}' |
  while read -r hex function; do echo "$((16#$hex)) $function"; done | sort -rn | head -3 |
  while read -r bytes function; do
    echo "   stack frame of $bytes bytes: $(tr -d '<>:' <<<"$function" | "$triplet-c++filt" -_)" >&2
  done
