#!/usr/bin/env bash
# Installs the build into a scratch root (cmake --install with DESTDIR) and, when the Debian tools
# are there, builds the Debian package and unpacks it into another root. In each root the installed
# programs must run from where they landed, finding our libraries there and nowhere else (no
# LD_LIBRARY_PATH, no build tree), and the files a desktop and a shell look for must be in place
# and valid.
# Usage: install_test.sh BUILD_DIR VERSION PREFIX LIBDIR
set -euo pipefail
build=$1 version=$2 prefix=$3 libdir=$4
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
have() { command -v "$1" >/dev/null 2>&1; }

# Checks the installed tree under root $1 ("installed" or "package" in $2 for the messages).
check_tree() {
  local root=$1 what=$2
  local bin=$root$prefix/bin share=$root$prefix/share lib=$root$prefix/$libdir

  local out
  if out=$("$bin/telvane-cli" --version 2>&1); then
    [[ $out == "telvane-cli $version" ]] || fail "$what: telvane-cli --version printed '$out'"
  else
    fail "$what: telvane-cli --version failed: $out"
  fi

  # Every program and library finds all it needs, ours inside this root.
  local file name arrow path rest
  for file in "$bin"/* "$lib"/libpellora.so.* "$lib"/telvane/*.so; do
    [[ -f $file && ! -L $file ]] || continue
    while read -r name arrow path rest; do
      [[ $arrow == "=>" ]] || continue
      [[ $path != "not" ]] || fail "$what: $file: $name not found"
      case $name in
        libpellora* | libquillet* | libbrennic* | libmiravon* | libdorastel* | libskeinery*)
          [[ $path == "$root"/* ]] || fail "$what: $file loads $name from $path, outside the root"
          ;;
      esac
    done < <(ldd "$file")
  done

  [[ ! -e $bin/telvane-devsim ]] || fail "$what: the simulator is installed with the product"
  [[ -f $root$prefix/include/pellora/pellora.h ]] || fail "$what: pellora.h missing"
  [[ -f $share/man/man1/telvane-cli.1 ]] || fail "$what: man page missing"

  # A program built against the installed library through its pkg-config file.
  if have pkg-config && have cc; then
    local flags
    if flags=$(PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$lib/pkgconfig pkg-config --cflags --libs pellora); then
      printf '#include <pellora/pellora.h>\nint main(void) { return ZT_NET_Startup() == 1 ? ZT_NET_Cleanup() : 1; }\n' \
        >"$scratch/use_pellora.c"
      # shellcheck disable=SC2086
      if cc -o "$scratch/use_pellora" "$scratch/use_pellora.c" $flags 2>"$scratch/cc.log"; then
        readelf -d "$scratch/use_pellora" | grep -q 'NEEDED.*\[libpellora\.so\.[0-9]*\]' ||
          fail "$what: a program linked with pellora.pc does not need libpellora by its soname"
      else
        fail "$what: cannot build against pellora.pc: $(cat "$scratch/cc.log")"
      fi
    else
      fail "$what: pkg-config does not find pellora"
    fi
  fi

  # bash completion: completes the commands and an option's values.
  local completion=$share/bash-completion/completions/telvane-cli
  if [[ -f $completion ]]; then
    out=$(bash -c 'source "$1"
      COMP_WORDS=(telvane-cli ch); COMP_CWORD=1; _telvane_cli; echo "${COMPREPLY[*]}"
      COMP_WORDS=(telvane-cli search --mode ""); COMP_CWORD=3; _telvane_cli; echo "${COMPREPLY[*]}"' _ "$completion")
    [[ $out == $'check-login\nold new' ]] || fail "$what: bash completion offered '$out'"
  else
    fail "$what: bash completion missing"
  fi
  if have groff; then
    local warnings
    warnings=$(groff -man -ww -z "$share/man/man1/telvane-cli.1" 2>&1)
    [[ -z $warnings ]] || fail "$what: man page: $warnings"
  fi

  # The desktop program: its skin where the program looks for it, its desktop entry, icon and
  # AppStream metadata.
  if [[ -e $bin/telvane ]]; then
    local skin=$prefix/share/telvane/Skin
    # A QStringLiteral: UTF-16 in the binary.
    strings -a -el "$bin/telvane" | grep -qxF "$skin" || fail "$what: telvane does not look for its skin in $skin"
    [[ -f $root$skin/search.png ]] || fail "$what: no skin in $skin"
    local desktop=$share/applications/org.telvane.Telvane.desktop
    [[ -f $desktop ]] || fail "$what: desktop entry missing"
    grep -qx 'Exec=telvane' "$desktop" || fail "$what: desktop entry does not start telvane"
    [[ -f $share/icons/hicolor/256x256/apps/telvane.png ]] || fail "$what: icon missing"
    if have desktop-file-validate; then
      desktop-file-validate "$desktop" || fail "$what: desktop entry invalid"
    fi
    if have appstreamcli; then
      appstreamcli validate --no-net "$share/metainfo/org.telvane.Telvane.metainfo.xml" >"$scratch/as.log" 2>&1 ||
        fail "$what: AppStream metadata invalid: $(cat "$scratch/as.log")"
    fi
  fi
}

DESTDIR=$scratch/installed cmake --install "$build" >/dev/null
check_tree "$scratch/installed" installed

# The simulator is there on request.
DESTDIR=$scratch/installed cmake --install "$build" --component devsim >/dev/null
"$scratch/installed$prefix/bin/telvane-devsim" --help >/dev/null ||
  fail "installed: telvane-devsim (component devsim) does not run"

if have cpack && have dpkg-deb && have dpkg-shlibdeps; then
  (cd "$build" && cpack -G DEB -B "$scratch/cpack" >"$scratch/cpack.log" 2>&1) ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
  deb=$(compgen -G "$scratch/cpack/telvane_${version}_*.deb" || true)
  [[ -n $deb ]] || { fail "package: no telvane_${version}_*.deb among $(ls "$scratch/cpack")"; exit 1; }
  dpkg-deb -x "$deb" "$scratch/package"
  check_tree "$scratch/package" package
  depends=$(dpkg-deb -f "$deb" Depends)
  [[ $depends == *libc6* && $depends == *libcurl* ]] || fail "package: Depends is '$depends'"
  dpkg-deb -e "$deb" "$scratch/control"
  grep -q "setcap cap_net_raw+ep" "$scratch/control/postinst" || fail "package: postinst grants no ping permission"
  [[ -x $scratch/control/postinst ]] || fail "package: postinst not executable"
  sh -n "$scratch/control/postinst" || fail "package: postinst is not valid sh"
else
  echo "cpack, dpkg-deb or dpkg-shlibdeps missing: the Debian package is not checked"
fi

if ((failures)); then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "installed tree and package check out"
