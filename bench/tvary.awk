# The tables of bench/tvary.sh from its result lines (one line per case, fields in the
# order tvary.sh prints them); cap is the run cap in seconds.
function mib(kib) { return sprintf("%.0f", kib / 1024) }
function ok(t) { return t != "cap" && t != "fail" && t != "-" }
function secs(t) { if (t == "cap") return "> " cap " s"; if (ok(t)) return sprintf("%.3g s", t); return t }
function cell(t, kib) { return ok(t) ? secs(t) ", " mib(kib) " MiB" : secs(t) }
function ratio(a, b) {
    if (ok(a) && ok(b) && b > 0) return sprintf("%.2f", a / b)
    if (a == "cap" && ok(b) && b > 0) return sprintf("> %.0f", cap / b)
    return "-"
}
function bytes(t, n) { return ok(t) ? n : "-" }
{
    n++
    c[n] = $1; oldb[n] = $2; newb[n] = $3; tc[n] = $4; mc[n] = $5; difb[n] = $6; difh[n] = $7
    tu[n] = $8; mu[n] = $9; rt[n] = $10; tcp[n] = $11; mcp[n] = $12
    tr[n] = $13; mr[n] = $14; rb[n] = $15; tz[n] = $16; mz[n] = $17; zb[n] = $18
    tzd[n] = $19; mzd[n] = $20; tx[n] = $21; mx[n] = $22; xb[n] = $23
}
END {
    print "Mode C (time, peak resident memory; ratios are kavlor's time over the tool's):"
    print ""
    print "| case | old MiB | kavlor c | peak per old byte | within 4 B/B + 64 MiB | rsync batch | zstd --patch-from | xdelta3 -B | c / rsync | c / zstd | c / xdelta3 |"
    print "|---|---|---|---|---|---|---|---|---|---|---|"
    for (i = 1; i <= n; i++) {
        per = ok(tc[i]) && oldb[i] > 0 ? sprintf("%.2f", mc[i] * 1024 / oldb[i]) : "-"
        bound = !ok(tc[i]) ? "-" : mc[i] * 1024 <= 4 * oldb[i] + 64 * 1048576 ? "yes" : "NO"
        printf "| %s | %.1f | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", c[i], oldb[i] / 1048576,
            cell(tc[i], mc[i]), per, bound, cell(tr[i], mr[i]), cell(tz[i], mz[i]), cell(tx[i], mx[i]),
            ratio(tc[i], tr[i]), ratio(tc[i], tz[i]), ratio(tc[i], tx[i])
    }
    print ""
    print "Mode U (the rebuilt tree compared byte for byte with NEW):"
    print ""
    print "| case | new MiB | kavlor u | cp -r NEW | u / cp | zstd -d --patch-from | rebuilt tree |"
    print "|---|---|---|---|---|---|---|"
    for (i = 1; i <= n; i++)
        printf "| %s | %.1f | %s | %s | %s | %s | %s |\n", c[i], newb[i] / 1048576, cell(tu[i], mu[i]),
            cell(tcp[i], mcp[i]), ratio(tu[i], tcp[i]), cell(tzd[i], mzd[i]), rt[i]
    print ""
    print "Sizes of what each tool writes (bytes):"
    print ""
    print "| case | kavlor dif | rsync batch | zstd patch | xdelta3 | dif sha256 (first 16 hex) |"
    print "|---|---|---|---|---|---|"
    for (i = 1; i <= n; i++)
        printf "| %s | %s | %s | %s | %s | %s |\n", c[i], bytes(tc[i], difb[i]), bytes(tr[i], rb[i]),
            bytes(tz[i], zb[i]), bytes(tx[i], xb[i]), bytes(tc[i], difh[i])
}
