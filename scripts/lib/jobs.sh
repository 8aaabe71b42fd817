# Sourced by the scripts that build; not run. Sets `parallel`, the number of build jobs:
# CMAKE_BUILD_PARALLEL_LEVEL when set, else one job per 1.5 GB of available memory (what
# one compiler of this project may take), at most one per core, at least one. At the
# default of one job per core, a machine with less memory than that runs out.
build_jobs() {
  local cores available
  cores=$(nproc)
  available=$(awk '/^MemAvailable:/ {print int($2 / 1500000)}' /proc/meminfo 2>/dev/null || echo 1)
  ((available < 1)) && available=1
  echo $((available < cores ? available : cores))
}
parallel=${CMAKE_BUILD_PARALLEL_LEVEL:-$(build_jobs)}
