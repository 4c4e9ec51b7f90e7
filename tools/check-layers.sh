#!/usr/bin/env bash
# Fails when a source includes a header from a layer above its own.
# engine <- foundation <- game <- levels, backend <- services <- app (services may use backend)
set -u
root=${1:-$(dirname "$0")/..}
cd "$root" || exit 2
allowed() {
  case "$1" in
    engine) echo "engine" ;;
    foundation) echo "engine foundation" ;;
    game) echo "engine foundation game" ;;
    levels) echo "engine foundation game levels" ;;
    services) echo "engine foundation game backend services" ;;
    backend) echo "engine foundation game backend" ;;
  esac
}
status=0
for layer in engine foundation game levels services backend; do
  [ -d "$layer" ] || continue
  ok=$(allowed "$layer")
  while IFS= read -r line; do
    file=${line%%:*}
    inc=$(sed -E 's/.*#include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$line")
    case " engine foundation game levels services backend app " in
      *" $inc "*) ;;
      *) continue ;;
    esac
    case " $ok " in
      *" $inc "*) ;;
      *) echo "layering: $file includes from '$inc', which $layer may not use"; status=1 ;;
    esac
  done < <(grep -rHE '^[[:space:]]*#include[[:space:]]*"[^"/]+/' "$layer" --include='*.h' --include='*.hpp' --include='*.cpp' 2>/dev/null)
done
[ $status -eq 0 ] && echo "layering: ok"
exit $status
