// Excerpts of print jobs for the scanner's tests: as pdftops, pdftocairo,
// groff and enscript write them where one of them writes the construct
// (image data, continued lines, escapes), made by hand where none does.
// Each comes with the text it gives after the "Pages:" line and, where
// the marked literals are not simply emptied, its copy; each has one
// marked region. Lines between the ones that matter were cut.
#ifndef TESTS_SCANNER_JOBS_H
#define TESTS_SCANNER_JOBS_H

#include <string_view>

namespace scanner_jobs {

using namespace std::string_view_literals;

// pdftops: a logo above the marked lines, its ASCII85 data (holding "(", "%" and
// "\") read through currentfile; the data begins only after ">>" and pdfIm.
constexpr std::string_view kA85PdftopsBefore =
    R"ps(/DeviceGray setcolorspace
<<
  /ImageType 1
  /Width 16
  /Height 16
  /ImageMatrix [16 0 0 -16 0 16]
  /BitsPerComponent 8
  /Decode [0 1]
  /DataSource currentfile
    /ASCII85Decode filter
    /LZWDecode filter
>>
pdfIm
J2%f>@3Cs\X:D!kN0U?t-@SjmfOUl5.0@@_V8e<\adK:`%Z=Y0[H!WXn/sbjk(b17
TK"$bhhVMn[,N_f-AIJe\.Lib)`M"f'0m/.Jm+5k"IBC!kiEX8*DO".WC5*S/Oj[/
8BnTm08pj2GF4%W+"<@ZM\:V%/BAO3_8>p+,c96]Xb2W+GVCra(p],/VpZh1+F0]5
XL#\g"ClI/bf;VL+l3\nQ!MI2@6Ln9,di<B16IYXAf`U"-+5cZLt*cG=[?RRIFNZn
RTR^46"03V4pKF?'KG3%m09C'"dWiTi#-u-'^4.H4?=BGJ;@quiLIE(BTW?E;*Z.^
\h]GnO$Za8`ki(M=TdhYr(nhdTb`FD6=Je2SL=a~>
%-EOD-
Q
q
[10 0 0 10 0 0] cm
[1 0 0 1 0 0] Tm
0 0 Td
[1 0 0 1 72 738] Tm
0 0 Td
/F7_0 10 Tf
(<MARKGLEAN>)
[6
0] Tj
0 -12 Td
(To: Jane Roe \(Accounts\))
[6
0] Tj
0 -24 Td
(</MARKGLEAN>)
[6
0] Tj
)ps";
constexpr std::string_view kA85PdftopsBeforeText = "To: Jane Roe (Accounts)";

// pdftocairo -ps: the same logo; cairo defines the filter first and reads the
// data after a whole image dictionary and cairo_image.
constexpr std::string_view kA85CairoBefore =
    R"ps(q
460 48 16 16 re W n
[ 16 0 0 -16 460 64 ] concat
/cairo_ascii85_file currentfile /ASCII85Decode filter def
/DeviceGray setcolorspace
<<
  /ImageType 1
  /Width 16
  /Height 16
  /Interpolate false
  /BitsPerComponent 8
  /Decode [ 0 1 ]
  /DataSource cairo_ascii85_file /FlateDecode filter
  /ImageMatrix [ 16 0 0 -16 0 16 ]
>>
cairo_image
 Gand7!WW/;YQc@"OK9I^%*>n9PCB@/_b/[@J\n+I1kaOof.A!po?4f//au$iT4m<E:cL[dr
 .+;hEA(4Y1s<?2SrbkdiXoi,e:P(mkXj_LFQG3llJ(MPU<r&11]=:/gXKRah"UC`-6H/XoW
 _5QQH1N$%PQVZ;qZl5*8dq.)@eLEBY+%s%NtA#(!Ch.Jn*ljAol0%mgahImY.`<fc3T7-6l
 E!*+h=HBj8Ua`77G=aqf`(l?uND`hfV9p\9+TOE$%9^?lAo\67'7n/;0!ViBu&*?'J16_iF
 L>^Fdc&VVV<a1>hTD"L>tj2)O>a?Jj<-n4V<[!l\Un8IR4,(sV~>
Q
BT
10 0 0 -10 72 54 Tm
/f-0-0 1 Tf
(<MARKGLEAN>)Tj
0 -1.2 Td
(To: Jane Roe \(Accounts\))Tj
0 -1.2 Td
(</MARKGLEAN>)Tj
)ps";
constexpr std::string_view kA85CairoBeforeText = "To: Jane Roe (Accounts)";

// pdftops: the logo inside the marked region.
constexpr std::string_view kA85PdftopsInside =
    R"ps((<MARKGLEAN>)
[6
0] Tj
Q
q
[160 0 0 160 4600 7160] cm
/DeviceGray setcolorspace
<<
  /ImageType 1
  /Width 16
  /Height 16
  /ImageMatrix [16 0 0 -16 0 16]
  /BitsPerComponent 8
  /Decode [0 1]
  /DataSource currentfile
    /ASCII85Decode filter
    /LZWDecode filter
>>
pdfIm
J2%f>@3Cs\X:D!kN0U?t-@SjmfOUl5.0@@_V8e<\adK:`%Z=Y0[H!WXn/sbjk(b17
TK"$bhhVMn[,N_f-AIJe\.Lib)`M"f'0m/.Jm+5k"IBC!kiEX8*DO".WC5*S/Oj[/
8BnTm08pj2GF4%W+"<@ZM\:V%/BAO3_8>p+,c96]Xb2W+GVCra(p],/VpZh1+F0]5
XL#\g"ClI/bf;VL+l3\nQ!MI2@6Ln9,di<B16IYXAf`U"-+5cZLt*cG=[?RRIFNZn
RTR^46"03V4pKF?'KG3%m09C'"dWiTi#-u-'^4.H4?=BGJ;@quiLIE(BTW?E;*Z.^
\h]GnO$Za8`ki(M=TdhYr(nhdTb`FD6=Je2SL=a~>
%-EOD-
Q
q
[10 0 0 10 0 0] cm
[1 0 0 1 0 0] Tm
0 0 Td
[1 0 0 1 72 726] Tm
0 0 Td
/F7_0 10 Tf
(To: Jane Roe \(Accounts\))
[6
0] Tj
0 -12 Td
(</MARKGLEAN>)
[6
0] Tj
)ps";
constexpr std::string_view kA85PdftopsInsideText = "To: Jane Roe (Accounts)";

// pdftocairo -ps: the logo inside the marked region.
constexpr std::string_view kA85CairoInside =
    R"ps((<MARKGLEAN>)Tj
ET
q
460 60 16 16 re W n
[ 16 0 0 -16 460 76 ] concat
/cairo_ascii85_file currentfile /ASCII85Decode filter def
/DeviceGray setcolorspace
<<
  /ImageType 1
  /Width 16
  /Height 16
  /Interpolate false
  /BitsPerComponent 8
  /Decode [ 0 1 ]
  /DataSource cairo_ascii85_file /FlateDecode filter
  /ImageMatrix [ 16 0 0 -16 0 16 ]
>>
cairo_image
 Gand7!WW/;YQc@"OK9I^%*>n9PCB@/_b/[@J\n+I1kaOof.A!po?4f//au$iT4m<E:cL[dr
 .+;hEA(4Y1s<?2SrbkdiXoi,e:P(mkXj_LFQG3llJ(MPU<r&11]=:/gXKRah"UC`-6H/XoW
 _5QQH1N$%PQVZ;qZl5*8dq.)@eLEBY+%s%NtA#(!Ch.Jn*ljAol0%mgahImY.`<fc3T7-6l
 E!*+h=HBj8Ua`77G=aqf`(l?uND`hfV9p\9+TOE$%9^?lAo\67'7n/;0!ViBu&*?'J16_iF
 L>^Fdc&VVV<a1>hTD"L>tj2)O>a?Jj<-n4V<[!l\Un8IR4,(sV~>
Q
BT
10 0 0 -10 72 66 Tm
/f-0-0 1 Tf
(To: Jane Roe \(Accounts\))Tj
0 -1.2 Td
(</MARKGLEAN>)Tj
)ps";
constexpr std::string_view kA85CairoInsideText = "To: Jane Roe (Accounts)";

// pdftops: a line of 76 characters continued with a backslash after 64.
constexpr std::string_view kContinuedPdftops =
    R"ps((<MARKGLEAN>)
[6
0] Tj
0 -24 Td
(To: Jane Roe \(Accounts\))
[6
0] Tj
0 -36 Td
(Please call back before noon on Monday \(12 May\) about order 4\
711 \(Accounts\).)
[6
0] Tj
0 -48 Td
(</MARKGLEAN>)
[6
0] Tj
)ps";
constexpr std::string_view kContinuedPdftopsText =
    "To: Jane Roe (Accounts) Please call back before noon on Monday (12 May) about order 4711 "
    "(Accounts).";
constexpr std::string_view kContinuedPdftopsCopy =
    R"ps(()
[6
0] Tj
0 -24 Td
()
[6
0] Tj
0 -36 Td
()
[6
0] Tj
0 -48 Td
()
[6
0] Tj
)ps";

// pdftocairo -ps: the same line continued at 72 columns.
constexpr std::string_view kContinuedCairo =
    R"ps((<MARKGLEAN>)Tj
0 -1.2 Td
(To: Jane Roe \(Accounts\))Tj
0 -1.2 Td
(Please call back before noon on Monday \(12 May\) about order 4711 \(Acc\
ounts\).)Tj
0 -1.2 Td
(</MARKGLEAN>)Tj
)ps";
constexpr std::string_view kContinuedCairoText =
    "To: Jane Roe (Accounts) Please call back before noon on Monday (12 May) about order 4711 "
    "(Accounts).";
constexpr std::string_view kContinuedCairoCopy =
    R"ps(()Tj
0 -1.2 Td
()Tj
0 -1.2 Td
()Tj
0 -1.2 Td
()Tj
)ps";

// groff -Tps -fC, no-fill: the same line continued where groff's output line
// ends.
constexpr std::string_view kContinuedGroff =
    R"ps(/F0 10/Courier@0 SF(Invoice 4711)72 12 Q(<MARKGLEAN>)72 24 Q
(To: Jane Roe \(Accounts\))72 36 Q(Please call back before noon on Mond\
ay \(12 May\) about order 4711 \(Accounts\).)72 48 Q(</MARKGLEAN>)72 60
)ps";
constexpr std::string_view kContinuedGroffText =
    "To: Jane Roe (Accounts) Please call back before noon on Monday (12 May) about order 4711 "
    "(Accounts).";
constexpr std::string_view kContinuedGroffCopy =
    R"ps(/F0 10/Courier@0 SF(Invoice 4711)72 12 Q()72 24 Q
()72 36 Q()72 48 Q()72 60
)ps";

// pdftocairo -ps: a line continued right before its closing parenthesis, and
// one continued right before an octal escape.
constexpr std::string_view kContinuedCairoEdges =
    R"ps((<MARKGLEAN>)Tj
0 -1.2 Td
(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\
)Tj
0 -1.2 Td
(x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\
\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\
\351x\351x\351x\351x\351x\351x\351x\351)Tj
0 -1.2 Td
(</MARKGLEAN>)Tj
)ps";
constexpr std::string_view kContinuedCairoEdgesText =
    "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx "
    "x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x"
    "\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351x\351"
    "x\351";
constexpr std::string_view kContinuedCairoEdgesCopy =
    R"ps(()Tj
0 -1.2 Td
()Tj
0 -1.2 Td
()Tj
0 -1.2 Td
()Tj
)ps";

// groff -Tps -fC: the continuation falls inside the keyword.
constexpr std::string_view kKeywordSplitGroff =
    R"ps(/F0 10/Courier@0 SF(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx)72 12 Q(<M\
ARKGLEAN>Please call back before noon on Monday about order 4711 of 12 \
May, Jane.)72 24 Q(</MARKGLEAN>)72 36 Q 0 Cg EP
)ps";
constexpr std::string_view kKeywordSplitGroffText =
    "Please call back before noon on Monday about order 4711 of 12 May, Jane.";
constexpr std::string_view kKeywordSplitGroffCopy =
    R"ps(/F0 10/Courier@0 SF(xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx)72 12 Q()72 24 Q()72 36 Q 0 Cg EP
)ps";

// enscript: text after the keyword on the same line.
constexpr std::string_view kTextAfterKeywordEnscript =
    R"ps(5 746 M
(<MARKGLEAN>To: Jane Roe) s
5 735 M
(</MARKGLEAN>) s
)ps";
constexpr std::string_view kTextAfterKeywordEnscriptText = "To: Jane Roe";
constexpr std::string_view kTextAfterKeywordEnscriptCopy =
    R"ps(5 746 M
() s
5 735 M
() s
)ps";

// Octal escapes: three digits as every producer writes them, then one and two
// digits, a fourth digit that is text, and 8 and 9, which are no octal
// digits (hand-made).
constexpr std::string_view kOctal =
    R"ps((<MARKGLEAN>)Tj
(Re: caf\351 order, 100% paid)Tj
(\1a\12b\101\1011\8\9)Tj
(</MARKGLEAN>)Tj
)ps";
constexpr std::string_view kOctalText = "Re: caf\351 order, 100% paid \001a\nbAA189";
constexpr std::string_view kOctalCopy =
    R"ps(()Tj
()Tj
()Tj
()Tj
)ps";

// The letter escapes, and a backslash before another letter (hand-made).
constexpr std::string_view kNamedEscapes =
    R"ps((<MARKGLEAN>) show
(a\tb\nc\rd\be\ff\\g\(h\)i\qj) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kNamedEscapesText = "a\tb\nc\rd\010e\014f\\g(h)iqj";
constexpr std::string_view kNamedEscapesCopy =
    R"ps(() show
() show
() show
)ps";

// Unescaped parentheses, which PostScript counts (hand-made).
constexpr std::string_view kNesting =
    R"ps((<MARKGLEAN>) show
(To: Jane Roe (Accounts)) show
(a (b\) (c)) d) show
(</MARKGLEAN>) show
(x (y) z) show
)ps";
constexpr std::string_view kNestingText = "To: Jane Roe (Accounts) a (b) (c)) d";
constexpr std::string_view kNestingCopy =
    R"ps(() show
() show
() show
() show
(x (y) z) show
)ps";

// Lines continued after CR and after CR LF; after LF LF only the first goes
// (hand-made).
constexpr std::string_view kContinuedCrCrlf =
    "(<MARKGLEAN>) show\r(ab\\\rcd) show\r\n"
    "(ef\\\r\n"
    "gh) show\r\n"
    "(ij\\\n"
    "\n"
    "kl) show\n"
    "(</MARKGLEAN>) show\n"sv;
constexpr std::string_view kContinuedCrCrlfText = "abcd efgh ij\nkl";
constexpr std::string_view kContinuedCrCrlfCopy =
    "() show\r() show\r\n"
    "() show\r\n"
    "() show\n"
    "() show\n"sv;

// Data read through an ASCIIHexDecode filter on currentfile, up to its ">"
// (hand-made).
constexpr std::string_view kAsciihex =
    R"ps((<MARKGLEAN>) show
16 1 8 [16 0 0 1 0 0] currentfile /ASCIIHexDecode filter image
00112233445566778899aabbccddeeff>
(To: Jane) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kAsciihexText = "To: Jane";
constexpr std::string_view kAsciihexCopy =
    R"ps(() show
16 1 8 [16 0 0 1 0 0] currentfile /ASCIIHexDecode filter image
00112233445566778899aabbccddeeff>
() show
() show
)ps";

// A filter on currentfile inside a procedure body starts no data (hand-made).
constexpr std::string_view kProcedure =
    R"ps(/ReadA85 { currentfile /ASCII85Decode filter } bind def
(<MARKGLEAN>) show
(To: Jane) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kProcedureText = "To: Jane";
constexpr std::string_view kProcedureCopy =
    R"ps(/ReadA85 { currentfile /ASCII85Decode filter } bind def
() show
() show
() show
)ps";

// A section of 24 bytes announced as ImageMagick announces its images, the
// PostScript that reads them included (hand-made).
constexpr std::string_view kBegindataBinaryBytes =
    "userdict begin\n"
    "%%BeginData:         24 Binary Bytes\n"
    "DisplayImage\n"
    "(\\%\r\000\377)(<M\n"
    "%%EndData\n"
    "(<MARKGLEAN>) show\n"
    "(To: Jane) show\n"
    "(</MARKGLEAN>) show\n"sv;
constexpr std::string_view kBegindataBinaryBytesText = "To: Jane";
constexpr std::string_view kBegindataBinaryBytesCopy =
    "userdict begin\n"
    "%%BeginData:         24 Binary Bytes\n"
    "DisplayImage\n"
    "(\\%\r\000\377)(<M\n"
    "%%EndData\n"
    "() show\n"
    "() show\n"
    "() show\n"sv;

// A section counted in lines (hand-made).
constexpr std::string_view kBegindataHexLines =
    R"ps(%%BeginData: 2 Hex Lines
(
)(
%%EndData
(<MARKGLEAN>) show
(To: Jane) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kBegindataHexLinesText = "To: Jane";
constexpr std::string_view kBegindataHexLinesCopy =
    R"ps(%%BeginData: 2 Hex Lines
(
)(
%%EndData
() show
() show
() show
)ps";

// A section of bytes announced by its count alone (hand-made).
constexpr std::string_view kBegindataCountOnly =
    R"ps(%%BeginData: 4
(%\
%%EndData
(<MARKGLEAN>) show
(To: Jane) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kBegindataCountOnlyText = "To: Jane";
constexpr std::string_view kBegindataCountOnlyCopy =
    R"ps(%%BeginData: 4
(%\
%%EndData
() show
() show
() show
)ps";

// A binary section (hand-made).
constexpr std::string_view kBeginbinary =
    R"ps(%%BeginBinary: 5
)(%\(
%%EndBinary
(<MARKGLEAN>) show
(To: Jane) show
(</MARKGLEAN>) show
)ps";
constexpr std::string_view kBeginbinaryText = "To: Jane";
constexpr std::string_view kBeginbinaryCopy =
    R"ps(%%BeginBinary: 5
)(%\(
%%EndBinary
() show
() show
() show
)ps";

}  // namespace scanner_jobs

#endif
