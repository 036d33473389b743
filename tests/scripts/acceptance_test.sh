#!/usr/bin/env bash
# scripts/acceptance in a throwaway checkout (no ../shared beside it, a stand-in install-deps):
# under CI, or with VELMORA_ACCEPTANCE set, a missing scenario folder fails; a developer's run
# without one says so and passes; present scenarios run, and their verdict is the run's.
#   acceptance_test.sh SOURCE_DIR
set -uo pipefail
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/checkout/scripts" "$tmp/empty" "$tmp/passing" "$tmp/failing"
cp "$src/scripts/acceptance" "$tmp/checkout/scripts/"
printf '#!/bin/sh\nexit 0\n' >"$tmp/checkout/scripts/install-deps"
printf '#!/bin/sh\necho "ran against $1"\nexit 0\n' >"$tmp/passing/run"
printf '#!/bin/sh\nexit 3\n' >"$tmp/failing/run"
chmod +x "$tmp/checkout/scripts/install-deps" "$tmp/passing/run" "$tmp/failing/run"
echo 'not a program' >"$tmp/empty/run"

failed=0
# case: name | CI | VELMORA_ACCEPTANCE ("-" for unset) | wanted exit status | wanted words
while IFS='|' read -r name ci acc want words; do
  env_args=(-u CI -u VELMORA_ACCEPTANCE)
  [ "$ci" = "-" ] || env_args+=("CI=$ci")
  [ "$acc" = "-" ] || env_args+=("VELMORA_ACCEPTANCE=${acc//@/$tmp}")
  out=$(env "${env_args[@]}" "$tmp/checkout/scripts/acceptance" build/x 2>&1)
  rc=$?
  if [ "$rc" != "$want" ] || [[ "$out" != *"$words"* ]]; then
    echo "FAILED: $name: exit $rc (wanted $want), said: $out (wanted: $words)"
    failed=1
  else
    echo "ok: $name"
  fi
done <<'CASES'
CI, no scenario folder|true|-|1|no scenarios found at ../shared/acceptance
CI=1, no scenario folder|1|-|1|no scenarios found
CI, VELMORA_ACCEPTANCE naming nothing|true|@/nowhere|1|no scenarios found at VELMORA_ACCEPTANCE="
CI, VELMORA_ACCEPTANCE empty|true||1|no scenarios found at VELMORA_ACCEPTANCE=""
CI, a folder whose run is no program|true|@/empty|1|no scenarios found
no CI, VELMORA_ACCEPTANCE naming nothing|-|@/nowhere|1|no scenarios found at VELMORA_ACCEPTANCE="
a developer's run without scenarios|-|-|0|none run
CI=false without scenarios|false|-|0|none run
CI=0 without scenarios|0|-|0|none run
CI, scenarios that pass|true|@/passing|0|ran against build/x
CI, scenarios that fail|true|@/failing|3|
no CI, scenarios that pass|-|@/passing|0|ran against build/x
CASES
exit "$failed"
