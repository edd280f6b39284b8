# Draws the six images of the file browser into images/ (run: xvfb-run wish make_browser_images.tcl DIR).
#   arrow1.gif  scan not marked: a grey right-pointing arrow
#   arrow2.gif  scan marked for extraction: a red arrow
#   arrow3.gif  scan pending in a Shift range of marks: an orange arrow
#   up.xbm, down.xbm (20x8) and last.xbm (12x12): previous, next and last scan
set dir [lindex $argv 0]
proc arrow {file colour} {
    set img [image create photo -width 12 -height 12]
    $img put #ffffff -to 0 0 12 12
    # a shaft and a triangular head
    $img put $colour -to 1 5 6 7
    for {set c 0} {$c < 6} {incr c} {
        $img put $colour -to [expr {6 + $c}] [expr {1 + $c}] [expr {7 + $c}] [expr {11 - $c}]
    }
    $img write $file -format gif
    image delete $img
}
arrow [file join $dir arrow1.gif] #888888
arrow [file join $dir arrow2.gif] #dd0000
arrow [file join $dir arrow3.gif] #ff9900

# XBM rows are written least significant bit first.
proc xbm {file name w h rows} {
    set f [open $file w]
    puts $f "#define ${name}_width $w\n#define ${name}_height $h"
    puts -nonewline $f "static unsigned char ${name}_bits\[\] = {"
    set bytes {}
    foreach row $rows {
        set bits 0
        for {set i 0} {$i < $w} {incr i} {
            if {[string index $row $i] eq "#"} { set bits [expr {$bits | (1 << $i)}] }
        }
        for {set b 0} {$b < ($w + 7) / 8} {incr b} {
            lappend bytes [format 0x%02x [expr {($bits >> (8 * $b)) & 0xff}]]
        }
    }
    puts $f " [join $bytes {, }]};"
    close $f
}
set up {
    "...................."
    ".........##........."
    "........####........"
    ".......######......."
    "......########......"
    ".....##########....."
    "....############...."
    "...................."
}
xbm [file join $dir up.xbm] up 20 8 $up
xbm [file join $dir down.xbm] down 20 8 [lreverse $up]
xbm [file join $dir last.xbm] last 12 12 {
    "............"
    "............"
    "..########.."
    "...######..."
    "....####...."
    ".....##....."
    "..########.."
    "...######..."
    "....####...."
    ".....##....."
    "..########.."
    "............"
}
exit
