bar $(foo)
echo $(foo)
x=$(foo)
setup() {
  local y=$(foo)
  declare -a z=($(foo))
  export PATH=$(foo)
}
Echo hi
./deploy.sh --fast
FOO=1 make all
cd /tmp && ls | grep x
[ -f x ] || test -d y
[[ -n $a ]] && true
if check; then run_it; fi
printf '%s' "$(date)"
