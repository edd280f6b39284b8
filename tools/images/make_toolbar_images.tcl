# Draws the 18 tool bar images into images/ (run: xvfb-run wish make_toolbar_images.tcl DIR).
# One style for all: 24x24 pixels on a transparent ground, dark outlines, a blue data curve,
# red for what an operation adds or removes, green for "go" and for live data.
set dir [lindex $argv 0]
set S 24
set ink   #1a1a40
set blue  #1f5fbf
set red   #cc2222
set green #1e8c3a
set grey  #8a8a8a
set paper #ffffff
set gold  #e8b830

proc new {} { image create photo -width $::S -height $::S }
proc px {img x y col} {
    if {$x >= 0 && $y >= 0 && $x < $::S && $y < $::S} { $img put $col -to $x $y [expr {$x + 1}] [expr {$y + 1}] }
}
proc rect {img x0 y0 x1 y1 col} { $img put $col -to $x0 $y0 [expr {$x1 + 1}] [expr {$y1 + 1}] }
proc frame {img x0 y0 x1 y1 col} {
    rect $img $x0 $y0 $x1 $y0 $col; rect $img $x0 $y1 $x1 $y1 $col
    rect $img $x0 $y0 $x0 $y1 $col; rect $img $x1 $y0 $x1 $y1 $col
}
# A line of width w (a square brush moved along the Bresenham path).
proc line {img x0 y0 x1 y1 col {w 1}} {
    set dx [expr {abs($x1 - $x0)}]; set dy [expr {-abs($y1 - $y0)}]
    set sx [expr {$x0 < $x1 ? 1 : -1}]; set sy [expr {$y0 < $y1 ? 1 : -1}]
    set err [expr {$dx + $dy}]
    set o [expr {($w - 1) / 2}]
    while 1 {
        for {set i 0} {$i < $w} {incr i} { for {set j 0} {$j < $w} {incr j} {
            px $img [expr {$x0 - $o + $i}] [expr {$y0 - $o + $j}] $col } }
        if {$x0 == $x1 && $y0 == $y1} break
        set e2 [expr {2 * $err}]
        if {$e2 >= $dy} { incr err $dy; incr x0 $sx }
        if {$e2 <= $dx} { incr err $dx; incr y0 $sy }
    }
}
proc polyline {img pts col {w 1}} {
    foreach {x0 y0} [lrange $pts 0 end-2] {x1 y1} [lrange $pts 2 end] {
        if {$x1 eq ""} break
        line $img $x0 $y0 $x1 $y1 $col $w
    }
}
# Filled polygon (even-odd rule, pixel centres).
proc poly {img pts col} {
    set n [expr {[llength $pts] / 2}]
    for {set y 0} {$y < $::S} {incr y} {
        set yc [expr {$y + 0.5}]
        set xs {}
        for {set i 0} {$i < $n} {incr i} {
            set j [expr {($i + 1) % $n}]
            lassign [lrange $pts [expr {2 * $i}] [expr {2 * $i + 1}]] xa ya
            lassign [lrange $pts [expr {2 * $j}] [expr {2 * $j + 1}]] xb yb
            if {($ya <= $yc && $yb > $yc) || ($yb <= $yc && $ya > $yc)} {
                lappend xs [expr {$xa + ($yc - $ya) * double($xb - $xa) / ($yb - $ya)}]
            }
        }
        foreach {a b} [lsort -real $xs] {
            for {set x [expr {int(ceil($a - 0.5))}]} {$x + 0.5 <= $b} {incr x} { px $img $x $y $col }
        }
    }
}
proc disc {img cx cy r col} {
    for {set y 0} {$y < $::S} {incr y} { for {set x 0} {$x < $::S} {incr x} {
        if {hypot($x + 0.5 - $cx, $y + 0.5 - $cy) <= $r} { px $img $x $y $col } } }
}
proc ring {img cx cy r w col} {
    for {set y 0} {$y < $::S} {incr y} { for {set x 0} {$x < $::S} {incr x} {
        set d [expr {hypot($x + 0.5 - $cx, $y + 0.5 - $cy)}]
        if {$d <= $r && $d > $r - $w} { px $img $x $y $col } } }
}
# y = f(x) for x from x0 to x1, the expression in x.
proc curve {img expr x0 x1 col {w 2}} {
    set pts {}
    for {set x $x0} {$x <= $x1} {incr x} { lappend pts $x [expr {int(round([expr $expr]))}] }
    polyline $img $pts $col $w
}
# Pixel art: one row per string, "#" in the colour.
proc glyph {img x y rows col} {
    set r 0
    foreach row $rows {
        for {set c 0} {$c < [string length $row]} {incr c} {
            if {[string index $row $c] eq "#"} { px $img [expr {$x + $c}] [expr {$y + $r}] $col }
        }
        incr r
    }
}
proc save {img name} { $img write [file join $::dir $name] -format gif; image delete $img }

# A page with a folded corner, its top-left at (x, y), w by h.
proc page {img x y w h} {
    set x1 [expr {$x + $w - 1}]; set y1 [expr {$y + $h - 1}]
    poly $img [list $x $y [expr {$x1 - 4}] $y [expr {$x1 + 1}] [expr {$y + 5}] [expr {$x1 + 1}] [expr {$y1 + 1}] $x [expr {$y1 + 1}]] $::paper
    polyline $img [list $x $y [expr {$x1 - 5}] $y $x1 [expr {$y + 5}] $x1 $y1 $x $y1 $x $y] $::ink
    polyline $img [list [expr {$x1 - 5}] $y [expr {$x1 - 5}] [expr {$y + 5}] $x1 [expr {$y + 5}]] $::ink
}
# Axes of a small plot: a baseline at y and a left edge at x.
proc axes {img x y} {
    line $img $x 2 $x $y $::ink
    line $img $x $y 22 $y $::ink
}
# A magnifying glass.
proc lens {img} {
    disc $img 10 10 7 #dbe8ff
    ring $img 10 10 8 2 $::ink
    line $img 15 15 21 21 $::ink 3
}

# file.gif: an open folder.
set i [new]
poly $i {1 6 8 6 10 8 20 8 20 20 1 20} $gold
poly $i {4 11 23 11 20 20 1 20} #f6d365
polyline $i {1 20 1 6 8 6 10 8 20 8 20 11} $ink
polyline $i {1 20 4 11 23 11 20 20 1 20} $ink
save $i file.gif

# spec.gif: a live instrument, a screen with a peak being measured and a green light.
set i [new]
rect $i 1 3 22 17 $ink
rect $i 3 5 20 15 #0c2a1a
curve $i {14 - 9*exp(-pow(($x-11)/3.0,2))} 3 14 #4fe07a 1
disc $i 17 8 2 #ff5050
rect $i 9 18 14 19 $ink
rect $i 5 20 18 21 $ink
save $i spec.gif

# close.gif: a page with a red cross.
set i [new]
page $i 3 1 15 20
line $i 10 11 20 21 $red 3
line $i 20 11 10 21 $red 3
save $i close.gif

# prev.gif, next.gif, last.gif: go back, forward, to the last scan.
set i [new]
poly $i {17 3 6 12 17 21} $blue
polyline $i {17 3 6 12 17 21 17 3} $ink
save $i prev.gif
set i [new]
poly $i {7 3 18 12 7 21} $blue
polyline $i {7 3 18 12 7 21 7 3} $ink
save $i next.gif
set i [new]
poly $i {4 3 15 12 4 21} $blue
polyline $i {4 3 15 12 4 21 4 3} $ink
rect $i 17 3 20 21 $ink
save $i last.gif

# mark.gif: select a scan, a tick in a box.
set i [new]
rect $i 3 5 18 20 $paper
frame $i 3 5 18 20 $ink
polyline $i {6 12 10 17 21 3} $green 3
save $i mark.gif

# extract.gif: scans taken out of a file into a new one (a page with an outgoing arrow).
set i [new]
page $i 1 1 13 18
foreach y {7 10 13} { line $i 4 $y 10 $y $grey }
rect $i 11 15 18 17 $green
poly $i {18 11 23 16 18 21} $green
save $i extract.gif

# ymintozero.gif: the curve lowered until its minimum sits on the zero line.
set i [new]
curve $i {10 - 7*exp(-pow(($x-13)/3.5,2))} 6 22 $grey 1
line $i 3 3 3 12 $ink
poly $i {0 11 7 11 3 16} $ink
line $i 1 21 22 21 $red 2
curve $i {19 - 9*exp(-pow(($x-13)/3.5,2))} 6 22 $blue 2
save $i ymintozero.gif

# swapsign.gif: a peak and its mirror image below the zero line.
set i [new]
line $i 1 12 22 12 $ink
curve $i {11 - 9*exp(-pow(($x-12)/3.5,2))} 2 22 $blue 2
curve $i {13 + 9*exp(-pow(($x-12)/3.5,2))} 2 22 $red 2
save $i swapsign.gif

# manipulate.gif: f(y), a rescaling of Y.
set i [new]
glyph $i 1 6 {
    "..###...#.........#.."
    ".##....#...........#."
    ".##...##...........##"
    "#####.##..##...##..##"
    ".##...##...#...#...##"
    ".##...##...##.##...##"
    ".##...##....#.#....##"
    ".##...##....###....##"
    ".##...##.....#.....##"
    ".##....#....##.....#."
    "##......#..##.....#.."
} $ink
save $i manipulate.gif

# smooth.gif: noisy data and the smooth curve through it.
set i [new]
polyline $i {1 16 3 11 5 17 7 8 9 12 11 4 13 10 15 6 17 15 19 11 21 18 23 16} $grey
curve $i {19 - 12*exp(-pow(($x-12)/4.5,2))} 1 22 $blue 2
save $i smooth.gif

# average.gif: two curves and their mean between them.
set i [new]
curve $i {17 - 13*exp(-pow(($x-10)/3.5,2))} 1 22 $grey 1
curve $i {19 - 9*exp(-pow(($x-14)/3.5,2))} 1 22 $grey 1
curve $i {18 - 11*exp(-pow(($x-12)/3.5,2))} 1 22 $blue 2
save $i average.gif

# substract.gif: a curve minus the active curve, a minus sign beside.
set i [new]
curve $i {21 - 14*exp(-pow(($x-8)/3.0,2))} 1 15 $blue 2
curve $i {21 - 6*exp(-pow(($x-8)/3.0,2))} 1 15 $grey 1
rect $i 16 10 22 12 $red
save $i substract.gif

# derive.gif: a peak (grey) and its derivative (red), d/dx.
set i [new]
line $i 1 12 22 12 $grey
curve $i {20 - 15*exp(-pow(($x-12)/4.0,2))} 1 22 $grey 1
curve $i {12 + 1.9*($x-12)*exp(-pow(($x-12)/4.0,2))} 1 22 $red 2
save $i derive.gif

# fit.gif: measured points and the fitted peak through them.
set i [new]
axes $i 1 22
foreach {x y} {4 20 7 18 9 12 11 6 13 5 15 8 17 15 20 20} {
    rect $i [expr {$x - 1}] [expr {$y - 1}] $x $y $ink
}
curve $i {21 - 16*exp(-pow(($x-12)/3.5,2))} 2 22 $red 2
save $i fit.gif

# zoomin.gif, zoomout.gif: a magnifier with plus or minus.
set i [new]
lens $i
rect $i 6 9 14 11 $ink
rect $i 9 6 11 14 $ink
save $i zoomin.gif
set i [new]
lens $i
rect $i 6 9 14 11 $ink
save $i zoomout.gif
exit
