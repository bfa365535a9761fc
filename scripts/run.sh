#!/usr/bin/env bash
# Builds ZORBDBINIT and opens the database file given (default helpdesk.db3 in
# the working folder) with the console log switched on.
set -euo pipefail
database=${1:-helpdesk.db3}
root=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target ZORBDBINIT
exec "$root/build/bin/ZORBDBINIT" "-database:$database" -verbose
