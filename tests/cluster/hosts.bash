# Hosts of a private network on this machine, for running the cluster's
# commands as on separate hosts: each host a network namespace with one veth
# into a bridge of its own namespace, its address in 10.86.0.0/24 and the
# hosts' names in its /etc/hosts (`ip netns exec` mounts
# /etc/netns/NAME/hosts there). Nothing is routed to or from the machine's
# own network. Every name starts with the run's prefix, so that two runs side
# by side do not meet. Needs root (CAP_NET_ADMIN, CAP_SYS_ADMIN).
#   source hosts.bash; make_hosts PREFIX host-a host-b ...; on_host PREFIX host-a COMMAND...
#   remove_hosts PREFIX   (watch_over PREFIX PID removes them once PID is gone)

# make_hosts PREFIX NAME... : the hosts, at 10.86.0.1, .2, ... in the order given.
make_hosts() {
  local prefix=$1 switch=$1-switch number=0 name hosts
  shift
  ip netns add "$switch"
  ip -n "$switch" link add bridge type bridge
  ip -n "$switch" link set bridge up
  hosts=$(printf '127.0.0.1 localhost\n'; for name in "$@"; do number=$((number + 1)); echo "10.86.0.$number $name"; done)
  number=0
  for name in "$@"; do
    number=$((number + 1))
    ip netns add "$prefix-$name"
    mkdir -p "/etc/netns/$prefix-$name"
    echo "$hosts" >"/etc/netns/$prefix-$name/hosts"
    ip -n "$switch" link add "port$number" type veth peer name eth0 netns "$prefix-$name"
    ip -n "$switch" link set "port$number" master bridge up
    ip -n "$prefix-$name" addr add "10.86.0.$number/24" dev eth0
    ip -n "$prefix-$name" link set eth0 up
    ip -n "$prefix-$name" link set lo up
  done
}

# host_address PREFIX NAME : the host's address, from its own /etc/hosts.
host_address() {
  awk -v name="$2" '$2 == name { print $1 }' "/etc/netns/$1-$2/hosts"
}

# on_host PREFIX NAME COMMAND... : runs the command on the host.
on_host() {
  local prefix=$1 name=$2
  shift 2
  ip netns exec "$prefix-$name" "$@"
}

# remove_hosts PREFIX : ends every process on the hosts and removes them
# with their veths and the bridge; a second call finds nothing to do.
remove_hosts() {
  local prefix=$1 namespace pids _
  for namespace in $(ip netns list | awk -v prefix="$prefix-" 'index($1, prefix) == 1 { print $1 }'); do
    # Again while any is left: a nanny may have started a worker meanwhile.
    for _ in 1 2 3; do
      mapfile -t pids < <(ip netns pids "$namespace" 2>/dev/null)
      [ ${#pids[@]} -gt 0 ] || break
      kill -KILL "${pids[@]}" 2>/dev/null || true
      sleep 0.1
    done
    ip netns del "$namespace" 2>/dev/null || true
    rm -rf "/etc/netns/$namespace"
  done
}

# watch_over PREFIX PID [FOLDER] : once PID has ended, however it ended (a
# test killed for its time gets SIGKILL, which no trap sees), removes the
# hosts and FOLDER. The watcher leaves PID's process tree and its output, so
# that whoever waits for PID's output or kills its tree does not meet it.
watch_over() {
  local library
  library=$(realpath "${BASH_SOURCE[0]}")
  # shellcheck disable=SC2016  # the watcher's own arguments
  (setsid bash -c 'source "$1"; while kill -0 "$3" 2>/dev/null; do sleep 1; done; remove_hosts "$2"; [ -z "$4" ] || rm -rf "$4"' \
    watcher "$library" "$1" "$2" "${3:-}" </dev/null >/dev/null 2>&1 &)
}
