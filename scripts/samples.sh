# Sample fax pages for the demo, the tests and the benchmark: sourced.

# draw_fax_page N HEIGHT OUT.png: page N at fax width (1728 pixels), black
# shapes on white that differ from page to page, bilevel as a fax is.
draw_fax_page() {
  local i=$1 height=$2 unit=$(($2 / 11))
  convert -size "1728x$height" xc:white -fill black \
    -draw "rectangle $((i * 150)),$unit $((i * 150 + 400)),$((unit * 5))" \
    -draw "circle 1200,$((unit * 3 + i * 100)) 1300,$((unit * 3 + 50 + i * 100))" \
    -draw "line 0,$((unit * 9 + i * 20)) 1727,$((unit * 7 + i * 50))" \
    -alpha off -type bilevel "$3"
}
