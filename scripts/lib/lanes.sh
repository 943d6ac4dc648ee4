# The lanes of scripts/test: phases share nothing but the machine, so they
# run side by side in lanes (half as many as there are cores, one on a
# 2-core machine), each lane running its phases one after the other. No step
# takes a fixed share of the cores: every build and fuzz batch may use all of
# them and starts further jobs only while the machine's load stays below
# LOAD_LIMIT (always at least one), and every test run uses all of them, so a
# step takes what is free when it runs and what a finished phase leaves. Sourced; the caller defines run_phase (one phase, in a
# lane's subshell) and WEIGHT (rough cost of each phase, to spread them).

NPROC=$(nproc)
# ZUV_LOAD_LIMIT: the load up to which steps start further jobs (the cores
# by default; higher on a machine that others keep busy too).
LOAD_LIMIT=${ZUV_LOAD_LIMIT:-$NPROC}

# Whether one more job may start now beside the running ones.
load_allows() { # running jobs
  local load
  [ "$1" -eq 0 ] && return 0
  [ "$1" -lt "$NPROC" ] || return 1
  read -r load _ </proc/loadavg
  awk -v l="$load" -v m="$LOAD_LIMIT" 'BEGIN { exit !(l < m) }'
}

# Spreads the phases over the lanes: heaviest first, each to the lane with
# the least work so far. Sets LANES and lane_phases.
plan_lanes() { # phases...
  local phase best i
  local -a weight ordered
  LANES=$((NPROC / 2))
  [ "$LANES" -ge 1 ] || LANES=1
  [ "$LANES" -le $# ] || LANES=$#
  lane_phases=()
  for ((i = 0; i < LANES; i++)); do lane_phases[i]="" weight[i]=0; done
  mapfile -t ordered < <(for phase in "$@"; do echo "${WEIGHT[$phase]} $phase"; done |
    sort -s -k1,1nr | cut -d' ' -f2)
  for phase in "${ordered[@]}"; do
    best=0
    for ((i = 1; i < LANES; i++)); do
      [ "${weight[i]}" -lt "${weight[best]}" ] && best=$i
    done
    lane_phases[best]+=" $phase"
    weight[best]=$((weight[best] + WEIGHT[$phase]))
  done
}

# Runs the lanes and waits for all of them. File descriptor 9, when open, is
# a lock held for the phase named by the first argument: only that phase's
# lane keeps it (the phase releases it when the others may go on).
run_lanes() { # phase holding fd 9, or ""
  local holder=$1 i
  local -a pids=()
  for ((i = 0; i < LANES; i++)); do
    (
      [ -n "$holder" ] && [[ " ${lane_phases[i]} " == *" $holder "* ]] || exec 9>&-
      for phase in ${lane_phases[i]}; do run_phase "$phase"; done
    ) &
    pids+=($!)
  done
  exec 9>&-
  wait "${pids[@]}"
}
