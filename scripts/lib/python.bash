# Sourced by scripts/setup, install, test and quickstart: picks the Python interpreter that
# vux is built with, installed into and tested against, and sets `python` to it.
#
#   PYTHON=...       that interpreter, as long as pip may install into it;
#   otherwise        the virtual environment .venv in the clone, made from python3 on first
#                    use: set-up never installs into an interpreter nobody named.
# A named interpreter pip must not touch (an externally managed one, PEP 668, such as
# Debian's /usr/bin/python3; or one whose site-packages is not writable) is replaced by .venv
# too, made from it on first use.
# Expects `root` to be set to the clone.

vux_venv=$root/.venv

# True when pip may not install into this interpreter: the PEP 668 marker beside its standard
# library (ignored, as pip ignores it, inside a virtual environment) or a site-packages
# directory the current user cannot write.
vux_python_is_closed() {
  "$1" - <<'PY'
import os, sys, sysconfig

def writable(path):
    while path and not os.path.exists(path):
        parent = os.path.dirname(path)
        if parent == path:
            break
        path = parent
    return os.access(path, os.W_OK)

in_venv = sys.prefix != sys.base_prefix
managed = not in_venv and os.path.exists(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))
closed = managed or not all(writable(sysconfig.get_path(k)) for k in ("purelib", "platlib"))
sys.exit(0 if closed else 1)
PY
}

# True when picking the interpreter would make .venv: it does not exist yet and no
# interpreter pip may install into is named.
vux_venv_needed() {
  [[ -x $vux_venv/bin/python ]] && return 1
  [[ -z ${PYTHON:-} ]] && return 0
  vux_python_is_closed "$PYTHON"
}

vux_pick_python() {
  local base=${PYTHON:-python3}
  if ! command -v "$base" >/dev/null 2>&1; then
    printf '[vux] error: no Python interpreter %s; install python3 or set PYTHON=\n' "$base" >&2
    exit 1
  fi
  if [[ -z ${PYTHON:-} && -x $vux_venv/bin/python ]]; then
    python=$vux_venv/bin/python
    return
  fi
  if [[ -n ${PYTHON:-} ]] && ! vux_python_is_closed "$base"; then
    python=$base
    return
  fi
  if [[ ! -x $vux_venv/bin/python ]]; then
    if [[ -n ${PYTHON:-} ]]; then
      printf '[vux] %s is externally managed or not writable: making a virtual environment in %s\n' \
        "$(command -v "$base" || echo "$base")" "$vux_venv" >&2
    else
      printf '[vux] making a virtual environment in %s from %s (set PYTHON= to use another interpreter)\n' \
        "$vux_venv" "$(command -v "$base" || echo "$base")" >&2
    fi
    # --upgrade-deps: the pip that Debian's venv starts with (23.0) lacks options the
    # scripts pass, such as -C for --config-settings.
    if ! "$base" -m venv --upgrade-deps "$vux_venv"; then
      rm -rf "$vux_venv"
      printf '[vux] error: "%s -m venv" failed; on Debian install python3-venv (scripts/setup does)\n' "$base" >&2
      exit 1
    fi
  fi
  python=$vux_venv/bin/python
}
