#!/bin/sh
# The pricing page of the diagnostics alone on a cabinet whose coins have been stored: the stored
# pricing record failing its check, and the record missing from the store, each say which it is,
# on the page (its golden shot) and in sane.log. DIAG_GOLDEN_UPDATE=1 rewrites the two goldens.
# Arguments: tolvar diag osreg sample-cabinet golden-folder work-folder
set -e
TOLVAR=$1 DIAG=$2 OSREG=$3 SAMPLE=$4 GOLDEN=$5 DIR=$6
KEY='Software\Tavren Games\Tolvar\pricing table'
rm -rf "$DIR" && mkdir -p "$DIR" && cp -a "$SAMPLE" "$DIR/stored"
# A coin stored by tolvar: the store has audits, so a record gone from it is missing, not new.
printf 'frame 5 coin 0\n' > "$DIR/coin.txt"
SNOW_OPTIONS="--headless --frames 30 --script $DIR/coin.txt" timeout 120 "$TOLVAR" "$DIR/stored" --headless --once \
  > "$DIR/tolvar.txt" 2>&1 || { echo "tolvar ended with $?"; cat "$DIR/tolvar.txt"; exit 1; }

# case name, the damage (osreg's words), the line the page's log must hold and the one it must not
page() {
  cab="$DIR/$1"
  cp -a "$DIR/stored" "$cab"
  CABINET_ROOT="$cab" "$OSREG" $2 "$KEY" $3
  # Pricing is third from the bottom of the main menu; its first item shows the current pricing.
  (cd "$cab/Tavren Games/Diagnostics" &&
    DIAG_OPTIONS="--headless --shots $DIR/$1.shots --keys UP UP UP RETURN RETURN" CABINET_ROOT="$cab" \
      timeout 120 "$DIAG" > "$DIR/$1.txt" 2>&1) || { echo "$1: diag ended with $?"; cat "$DIR/$1.txt"; exit 1; }
  shot=$(ls "$DIR/$1.shots"/*.png | tail -1)
  [ "${DIAG_GOLDEN_UPDATE:-}" != 1 ] || cp "$shot" "$GOLDEN/pricing_$1.png"
  cmp -s "$shot" "$GOLDEN/pricing_$1.png" || { echo "$1: $shot differs from $GOLDEN/pricing_$1.png"; exit 1; }
  log="$cab/Tavren Games/Exception Logs/sane.log"
  grep -q "$4" "$log" || { echo "$1: sane.log lacks \"$4\""; cat "$log"; exit 1; }
  if grep -q "$5" "$log"; then echo "$1: sane.log says \"$5\""; exit 1; fi
}
page damaged "set" "check dword 1" "Pricing table failed its check" "Pricing table missing"
page missing "delete" "" "Pricing table missing from the store" "Pricing table failed its check"
cmp -s "$GOLDEN/pricing_damaged.png" "$GOLDEN/pricing_missing.png" && { echo "the two pages are the same"; exit 1; }
echo "each pricing page says what became of the stored record"
