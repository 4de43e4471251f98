# Drawn by scripts/strength-plot.sh, which sets dir (its tables) and b4, b8, b16 (the PSNR of
# each noisy clip before filtering).
set terminal pngcairo size 960,380 font "DejaVu Sans,9"
set output "docs/strength-psnr.png"
set multiplot title "PSNR gain over the noisy clip, sample footage (tree-320x240.mkv, 40 frames)"
set xrange [0:10]
set xtics 1
set grid
set xzeroaxis lt -1
set xlabel "strength (all four sliders)"
set datafile separator "\t"
unset key
set style line 1 lw 2 pt 7 ps 0.6 lc rgb "#9400d3"
set style line 2 lw 2 pt 5 ps 0.6 lc rgb "#009e73"
set style line 3 lw 2 dt 2 lc rgb "#56b4e9"
set style line 4 lw 2 dt 3 lc rgb "#e69f00"
do for [i = 1:3] {
    n = word("4 8 16", i)
    b = value("b".n)
    set size 1.0/3, 0.84
    set origin (i - 1) / 3.0, 0.09
    set title sprintf("noise=alls=%s: %.1f dB before", n, b + 0)
    set ylabel (i == 1 ? "gain (dB)" : "")
    plot dir."/strength-".n.".tsv" using 1:2 with linespoints ls 1, "" using 1:3 with linespoints ls 2, \
         "" using 1:4 with lines ls 3, "" using 1:5 with lines ls 4
}
# One key for the three panels, along the bottom.
set size 1, 0.09
set origin 0, 0
unset border; unset tics; unset grid; unset xzeroaxis; unset title; unset xlabel; unset ylabel
set yrange [0:1]
set key horizontal maxrows 1 center center
plot NaN with linespoints ls 1 title "sorvane", NaN with linespoints ls 2 title "sorvane --strong", \
     NaN with lines ls 3 title "FFmpeg hqdn3d (default)", NaN with lines ls 4 title "FFmpeg atadenoise (default)"
unset multiplot
