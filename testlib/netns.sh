# Sourced by the linked runs: cabinets in network namespaces of their own on one bridge (needs
# root and iproute2). Where a namespace cannot be made the run says so and exits 77 (skipped); on
# exit the processes in the caller's array `pids` are killed and the namespaces removed.
# netns_up NAME PREFIX NET LINK...: the bridge's namespace PREFIXbr and a namespace PREFIXn on it
# for each link number n, at NET.n/16; NAME is the run's, for the skip's line.
# netns_join NAME NAMESPACE ADDRESS: one more namespace on the bridge, at ADDRESS/16.
pids=() netns_made=()
netns_up()
{
  local name=$1 prefix=$2 net=$3 n
  shift 3
  netns_bridge=${prefix}br
  trap netns_down EXIT
  command -v ip >/dev/null && ip netns add "$netns_bridge" 2>/dev/null || netns_skip "$name"
  netns_made+=("$netns_bridge")
  ip -n "$netns_bridge" link add br0 type bridge && ip -n "$netns_bridge" link set br0 up || netns_skip "$name"
  for n in "$@"; do netns_join "$name" "$prefix$n" "$net.$n"; done
}
netns_join()
{
  local port=p${#netns_made[@]}
  ip netns add "$2" || netns_skip "$1"
  netns_made+=("$2")
  ip -n "$2" link add eth0 type veth peer name "$port" netns "$netns_bridge" &&
    ip -n "$netns_bridge" link set "$port" master br0 && ip -n "$netns_bridge" link set "$port" up &&
    ip -n "$2" addr add "$3/16" dev eth0 && ip -n "$2" link set eth0 up && ip -n "$2" link set lo up ||
    netns_skip "$1"
}
netns_skip()
{
  echo "$1: network namespaces cannot be made here (needs root and iproute2); skipped"
  exit 77
}
netns_down()
{
  local p ns
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  for ns in "${netns_made[@]}"; do ip netns del "$ns" 2>/dev/null; done
}
