#!/usr/bin/env bash
# The commands of README.md's "On several hosts", each process on a host of
# its own (hosts.bash): the Dask scheduler on host-a, the workers on host-b
# and host-c, the batch and mosaic clients on host-d; the pictures, the
# mosaic and the results in one scratch folder that every host sees at the
# same path, as on a shared file system. Checks that
#  - every process listens on its own host's address only;
#  - the batch writes the bytes `shadowdetect --out-dir` writes;
#  - the mosaic's mask is the bytes of `shadowdetect --mask` and of the
#    mosaic on a local cluster, also when a worker process is killed part-way.
# The clients are given paths relative to the shared folder, or absolute
# ones; every other process starts in a folder of its own.
#   tests/cluster/across_hosts.sh SHADOWDETECT DATA_DIR
# as root, with PYTHONPATH naming the folder of the package shadowdetect.
set -euo pipefail
[ "$(id -u)" -eq 0 ] || { echo "across_hosts: runs as root (network namespaces)" >&2; exit 1; }
shadowdetect=$(realpath "$1")
data=$(realpath "$2")
# shellcheck source=SCRIPTDIR/hosts.bash
source "$(dirname "$0")/hosts.bash"
python=/usr/bin/python3
scheduler=tcp://host-a:8786

prefix=sdc$$
shared=$(mktemp -d)
logs=$shared/logs
mkdir "$logs"
finish() {
  local status=$? log
  if [ $status -ne 0 ]; then
    for log in "$logs"/*.log; do echo "--- $(basename "$log"):"; tail -n 15 "$log"; done >&2
  fi
  disown -a  # ended below, without a word from the shell
  remove_hosts "$prefix"
  rm -rf "$shared"
}
trap finish EXIT
trap 'exit 130' INT TERM
watch_over "$prefix" $$ "$shared"
cd "$shared"

fail() { echo "across_hosts: $*" >&2; exit 1; }

# start NAME HOST COMMAND... : the command in the background on the host, in
# a folder of its own (work-HOST: the paths a client hands over must not
# depend on its working folder), its output in logs/NAME.log, its process id
# in started (the subshell execs ip netns exec, which execs the command).
start() {
  local name=$1 host=$2
  shift 2
  mkdir -p "$shared/work-$host"
  : >"$logs/$name.log"  # there before anyone reads it
  (cd "$shared/work-$host" && exec ip netns exec "$prefix-$host" "$@") >"$logs/$name.log" 2>&1 &
  started=$!
}

# client COMMAND... : the command on host-d, in the shared folder, which the
# paths it is given are relative to (as the test's own).
client() {
  on_host "$prefix" host-d "$@"
}

# wait_until SECONDS WHAT COMMAND... : until the command succeeds.
wait_until() {
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "no $what after $1 s"
    sleep 0.1
  done
}

# logged NAME TEXT COUNT : logs/NAME.log has COUNT lines with TEXT.
logged() {
  [ "$(grep -c -- "$2" "$logs/$1.log" || true)" -ge "$3" ]
}

# listens_on_its_address HOST : every listening socket of the host is bound
# to its address, none to every interface.
listens_on_its_address() {
  local host=$1 address sockets stray
  address=$(host_address "$prefix" "$host")
  sockets=$(on_host "$prefix" "$host" ss -Hltun | awk '{ print $5 }')
  [ -n "$sockets" ] || fail "nothing listens on $host"
  stray=$(grep -v "^$address:" <<<"$sockets" || true)
  [ -z "$stray" ] || fail "on $host, listening beyond $address: ${stray//$'\n'/ }"
}

# worker_process HOST : a worker process on the host (a nanny's child).
worker_process() {
  local pid
  for pid in $(ip netns pids "$prefix-$1"); do
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q spawn_main; then
      echo "$pid"
      return
    fi
  done
  return 1
}

make_hosts "$prefix" host-a host-b host-c host-d

# The scheduler, kept on the private network as the README advises.
start scheduler host-a dask scheduler --host host-a --port 8786 --dashboard-address host-a:8787
wait_until 60 "scheduler" logged scheduler "Scheduler at:" 1

# A batch: a worker process of one thread on each worker host.
mkdir photos
cp "$data"/{aerial_ee_40cm_school_500x500,building_868x600,no_parking_barrier_1280x960}.jpg photos
"$shadowdetect" --out-dir expected photos/*.jpg >/dev/null
for host in host-b host-c; do
  start "batch-$host" "$host" dask worker "$scheduler" --host "$host" --dashboard-address "$host:0" --nworkers 1 --nthreads 1 \
    --local-directory .
  batch_workers+=("$started")
done
wait_until 60 "batch workers" logged scheduler "Register worker" 2
for host in host-a host-b host-c; do listens_on_its_address "$host"; done
client "$python" -m shadowdetect.batch --scheduler "$scheduler" --out-dir out photos/*.jpg 2>"$logs/batch.log" ||
  fail "the batch failed"
differences=$(diff -rq --exclude=summary.csv expected out) ||
  fail "the batch's results are not those of shadowdetect: $differences"
kill -TERM "${batch_workers[@]}"
wait "${batch_workers[@]}" || true
wait_until 60 "end of the batch workers" logged scheduler "Remove worker" 2

# A mosaic of four GeoTIFF tiles. One machine's mask: shadowdetect's, and the
# mosaic's on a local cluster of host-d alone. Then two worker processes of
# one thread on each worker host, with a small memory limit: the stripes'
# height follows from it and from the workers (at least two stripes each).
gdal_translate -q -a_srs EPSG:3301 -a_ullr 540000 6590200 540200 6590000 \
  "$data/aerial_ee_20cm_blocks_1000x1000.jpg" whole.tif
for row in 0 500; do
  for column in 0 500; do
    gdal_translate -q -srcwin "$column" "$row" 500 500 -co TILED=YES whole.tif "tile_${row}_$column.tif"
  done
done
gdalbuildvrt -q city.vrt tile_*.tif
"$shadowdetect" city.vrt --mask expected.mask.tif >/dev/null
client "$python" -m shadowdetect.mosaic -q --workers 2 city.vrt --mask local.mask.tif ||
  fail "the mosaic on a local cluster failed"
cmp -s expected.mask.tif local.mask.tif ||
  fail "the mosaic's mask on a local cluster is not that of shadowdetect"
for host in host-b host-c; do
  start "mosaic-$host" "$host" env DASK_DISTRIBUTED__WORKER__MEMORY__PAUSE=False \
    dask worker "$scheduler" --host "$host" --dashboard-address "$host:0" --nworkers 2 --nthreads 1 --memory-limit 1GiB \
    --local-directory .
done
wait_until 60 "mosaic workers" logged scheduler "Register worker" 6
for host in host-b host-c; do listens_on_its_address "$host"; done
client "$python" -m shadowdetect.mosaic --scheduler "$scheduler" city.vrt --mask city.mask.tif 2>"$logs/mosaic.log" ||
  fail "the mosaic failed"
stripes=$(sed -n 's/.* in \([0-9]*\) stripes of .*/\1/p' "$logs/mosaic.log")
[ "${stripes:-0}" -ge 8 ] || fail "the mosaic ran in ${stripes:-no} stripes, not two for each worker at least"
cmp -s expected.mask.tif city.mask.tif || fail "the mosaic's mask is not that of shadowdetect"

# Again in stripes of 8 rows, which take a few seconds, and a worker process
# killed once the first pass is done: its nanny starts another, and the
# cluster recomputes what the killed one held. The client is held still
# (SIGSTOP) while the worker is killed, so that the run is surely part-way.
start mosaic-killed host-d "$python" -m shadowdetect.mosaic --scheduler "$scheduler" "$shared/city.vrt" \
  --mask "$shared/killed.mask.tif" --rows 8
killed_run=$started
wait_until 60 "first pass of the mosaic" logged mosaic-killed "^pass 1 of" 1
kill -STOP "$killed_run"
logged mosaic-killed "Writing the mask" 1 && fail "the mosaic was done before a worker could be killed"
victim=$(worker_process host-b) || fail "no worker process on host-b"
kill -KILL "$victim"
kill -CONT "$killed_run"
wait "$killed_run" || fail "the mosaic failed after a worker was killed"
logged mosaic-host-b "was killed by signal 9" 1 || fail "the process killed was not a worker of host-b's nanny"
cmp -s expected.mask.tif killed.mask.tif ||
  fail "the mosaic's mask after a worker was killed is not that of shadowdetect"
echo "across_hosts: the batch and the mosaic on four hosts give the bytes of one machine"
