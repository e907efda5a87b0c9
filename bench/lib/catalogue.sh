# Sourced by the benchmarks that need a catalogue of many games.
#
# make_catalogue BIN_DIR WORK GAMES: GAMES game keys (ids 5001 and up) in the store that
# BREVANTO_REGISTRY names, each with the four asset files a fetched game has in WORK/download/ID
# (PNG thumbnail 80 x 80, feature picture 200 x 200 and banner 90 x 88, the sizes of the demo
# catalogue's artwork, and the briefing), so the launcher loads every game's assets from disk and
# shows its thumbnail; the even ones installed into WORK/games (a program that ends at once), the
# odd ones waiting for a download; and the launcher key's "Order" listing them all.
make_catalogue() {
    local bin=$1 work=$2 games=$3
    mkdir -p "$work/download" "$work/games"
    python3 - "$work" <<'PYTHON'
import struct, sys, zlib
def png(path, w, h):
    raw = b"".join(b"\x00" + b"".join(bytes((40 + x % 200, 90, 100 + y % 150)) for x in range(w))
                   for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(data)
png(sys.argv[1] + "/thumb.png", 80, 80)
png(sys.argv[1] + "/feature.png", 200, 200)
png(sys.argv[1] + "/banner.png", 90, 88)
PYTHON
    local order="" i id key
    for i in $(seq 1 "$games"); do
        id=$((5000 + i))
        key="HKLM\\SOFTWARE\\Brevanto Launcher\\$id"
        mkdir -p "$work/download/$id"
        cp "$work/thumb.png" "$work/download/$id/thumbimg_s"
        cp "$work/feature.png" "$work/download/$id/featureimg_s"
        cp "$work/banner.png" "$work/download/$id/bannerimg_s"
        printf 'Game number %d&&A game of the benchmarks.' "$i" >"$work/download/$id/briefdesc_s"
        if [ $((i % 2)) -eq 0 ]; then
            mkdir -p "$work/games/$id"
            printf '#!/bin/sh\n' >"$work/games/$id/game"
            "$bin/brevanto-reg" add "$key" /ve /d "$work/games/$id" /f >/dev/null
            "$bin/brevanto-reg" add "$key" /v LaunchFile /d game /f >/dev/null
            "$bin/brevanto-reg" add "$key" /v installed /t REG_BINARY /d 01 /f >/dev/null
            touch "$work/download/$id/trialinstaller_c"
        else
            "$bin/brevanto-reg" add "$key" /v loading /t REG_BINARY /d 01 /f >/dev/null
        fi
        order="$order$id "
    done
    if [ "$games" -gt 0 ]; then
        "$bin/brevanto-reg" add 'HKLM\SOFTWARE\Brevanto Launcher' /v Order /d "$order" /f >/dev/null
    fi
}
