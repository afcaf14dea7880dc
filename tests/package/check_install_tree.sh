#!/usr/bin/env bash
# cmake --install of a build into a scratch prefix, checked as its users take
# it: the files in the GNU layout, the soname, the tool and its default
# plug-in, the manual, the Python binding, and a host's own build through
# find_package and through pkg-config.
# Usage: check_install_tree.sh BUILD_DIR WORK_DIR VERSION LIBDIR PYTHON
# (environment: CMAKE, TF1_SOURCE)
set -euo pipefail
build=$1 work=$2 version=$3 libdir=$4 python=$5
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
"$CMAKE" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }

major=${version%%.*}
for f in bin/tf1 include/tf1.h "$libdir/libtf1.so.$version" "$libdir/libtf1.so.$major" "$libdir/libtf1.so" \
         "$libdir/cmake/tf1/tf1Config.cmake" "$libdir/cmake/tf1/tf1ConfigVersion.cmake" \
         "$libdir/pkgconfig/tf1.pc" share/man/man1/tf1.1 \
         share/doc/tf1/README.md share/doc/tf1/LICENSE share/doc/tf1/CHANGELOG.md \
         share/doc/tf1/examples/README.md share/doc/tf1/examples/heater.csv share/doc/tf1/examples/heater-validation.csv \
         lib/python3/dist-packages/tf1/__init__.py lib/python3/dist-packages/tf1/_installed.py; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done
[ "$(readlink "$prefix/$libdir/libtf1.so")" = "libtf1.so.$major" ] || fail "libtf1.so does not link to libtf1.so.$major"
soname=$(readelf -d "$prefix/$libdir/libtf1.so.$version" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = "libtf1.so.$major" ] || fail "soname is '$soname', not libtf1.so.$major"

# The documents as the package ships them: every link of README.md and of
# what it links to leads to a file installed beside it.
"$python" "$TF1_SOURCE/tests/package/check_documents.py" "$prefix/share/doc/tf1" ||
  fail "the installed documents link to files the package does not ship"

# The installed tool: its version, and the default plug-in found from its
# own place, not from the current directory or a search path.
elsewhere=$work/elsewhere
mkdir -p "$elsewhere"
cd "$elsewhere"
[ "$(env -u LD_LIBRARY_PATH "$prefix/bin/tf1" --version)" = "tf1 $version" ] || fail "tf1 --version"
env -u LD_LIBRARY_PATH "$prefix/bin/tf1" check --params 0.5,0.25,-0.5 >check.txt || { cat check.txt; fail "tf1 check"; }
grep -q "of $prefix/$libdir/libtf1.so " check.txt ||
  { cat check.txt; fail "tf1 did not load the installed plug-in"; }
env -u LD_LIBRARY_PATH "$prefix/bin/tf1" fit "$prefix/share/doc/tf1/examples/heater.csv" >fit.txt || { cat fit.txt; fail "tf1 fit"; }
manual=$(MANPATH="$prefix/share/man" man tf1 2>/dev/null) || true  # whole, as for ldd below
grep -q "tf1 fit" <<<"$manual" || fail "man tf1 shows no manual"

# The binding, from the installed package, finding the installed plug-in.
out=$(env -u TF1_LIBRARY PYTHONPATH="$prefix/lib/python3/dist-packages" "$python" -c \
  "import tf1; print(tf1.__version__); print(tf1.library_path()); print(list(tf1.residual([1, 0.5, -0.5], [1, 2, 0, -1], [0.5, 3, 2, 1])))")
expected="$version
$(readlink -f "$prefix/$libdir/libtf1.so")
[0.5, 0.0, 0.5, -0.75]"
[ "$out" = "$expected" ] || fail "python3 -c 'import tf1' gave:
$out
expected:
$expected"

# A host's build: find_package(tf1 CONFIG) and pkg-config, against the prefix only.
consumer=$TF1_SOURCE/tests/package/consumer
PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent \
  "$CMAKE" -S "$consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" -DTF1_VERSION="$version" \
  >"$work/consumer.log" 2>&1 &&
  "$CMAKE" --build "$work/consumer" >>"$work/consumer.log" 2>&1 || { cat "$work/consumer.log"; fail "consumer build"; }
for host in host_cmake host_pkgconfig; do
  env -u LD_LIBRARY_PATH "$work/consumer/$host" || fail "$host"
  # ldd's whole output first: grep -q stops reading at the match, and with
  # pipefail the SIGPIPE that ldd may then get would fail the check.
  linked=$(ldd "$work/consumer/$host")
  grep -q "$prefix/$libdir/libtf1.so.$major" <<<"$linked" || fail "$host is not linked to the installed libtf1.so.$major"
done
echo "install tree under $prefix: files, soname libtf1.so.$major, tf1 $version, man page, Python binding, find_package and pkg-config hosts: OK"
