// What Chromium's MathML needs beside temml's markup. Chromium implements the MathML core,
// which has no column alignment, no <menclose> notations and no equation numbers; temml marks
// those with classes, and these rules draw them. Written for Chromium alone (the only browser
// that draws here) and without temml's own font rules: the page fetches no font, and formulas
// use the installed math font.
//
// The one font of temml's own (9 kB) is inlined as data: it holds the primes at the height
// Chromium's superscripts need (the math font's stand high and apart, f ′) and the roundhand
// letters of \mathscr. Chromium decodes it only on a page that uses it.

import fs from 'node:fs';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const TEMML_FONT = fs.readFileSync(require.resolve('temml/dist/Temml.woff2')).toString('base64');

export const MATH_CSS = `
@font-face{font-family:Temml;src:url(data:font/woff2;base64,${TEMML_FONT}) format("woff2")}
mo.tml-prime{font-family:Temml}
math .mathscr{font-family:Temml}
math{font-family:"DejaVu Math TeX Gyre","DejaVu Serif",serif;font-style:normal;font-weight:normal;text-indent:0;text-transform:none;letter-spacing:normal;direction:ltr}
math *{border-color:currentColor}
mfrac>:nth-child(2),msqrt,mover>:first-child{math-shift:compact}
.tml-right{text-align:-webkit-right}
.tml-left{text-align:-webkit-left}
mtable.tml-jot>mtr>mtd{padding-top:0.7ex;padding-bottom:0.7ex}
mtable.tml-small mtd{padding-top:0.35ex;padding-bottom:0.35ex}
.slide{counter-reset:tmlEqnNo}
.tml-eqn::before{counter-increment:tmlEqnNo;content:"(" counter(tmlEqnNo) ")"}
.tml-sml-pad{padding-left:0.05em}
.tml-med-pad{padding-left:0.10em}
.tml-lrg-pad{padding-left:0.15em}
.chr-sml{transform:translate(0.07em,0)}
.chr-sml-vec{transform:scale(0.75) translate(0.07em,0)}
.chr-med{transform:translate(0.14em,0)}
.chr-med-vec{transform:scale(0.75) translate(0.14em,0)}
.chr-lrg{transform:translate(0.21em,0)}
.chr-lrg-vec{transform:scale(0.75) translate(0.21em,0)}
.tml-shift-left{margin-left:-100%}
menclose{position:relative;padding:0.5ex 0ex;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.menclose{display:inline-block;text-align:left;position:relative}
.tml-overline{padding:0.1em 0 0 0;border-top:0.065em solid}
.tml-underline{padding:0 0 0.1em 0;border-bottom:0.065em solid}
.tml-cancel{display:inline-block;position:absolute;left:0.5px;bottom:0;width:100%;height:100%;background-color:currentColor}
.upstrike{clip-path:polygon(0.05em 100%,0em calc(100% - 0.05em),calc(100% - 0.05em) 0em,100% 0.05em)}
.downstrike{clip-path:polygon(0em 0.05em,0.05em 0em,100% calc(100% - 0.05em),calc(100% - 0.05em) 100%)}
.sout{clip-path:polygon(0em calc(55% + 0.0333em),0em calc(55% - 0.0333em),100% calc(55% - 0.0333em),100% calc(55% + 0.0333em))}
.tml-xcancel{clip-path:polygon(0.05em 0em,0em 0.05em,calc(50% - 0.05em) 50%,0em calc(100% - 0.05em),0.05em 100%,50% calc(50% + 0.05em),calc(100% - 0.05em) 100%,100% calc(100% - 0.05em),calc(50% + 0.05em) 50%,100% 0.05em,calc(100% - 0.05em) 0%,50% calc(50% - 0.05em))}
.tml-fbox{padding:3pt;border:1px solid}
.circle-pad{padding:0.267em}
.textcircle{position:absolute;top:0;bottom:0;right:0;left:0;border:0.067em solid;border-radius:50%}
.longdiv-top{border-top:0.067em solid;padding:0.1em 0.2em 0.2em 0.433em}
.longdiv-arc{position:absolute;top:0;bottom:0.1em;left:-0.4em;width:0.7em;border:0.067em solid;transform:translateY(-0.067em);border-radius:70%;clip-path:inset(0 0 0 0.4em);box-sizing:border-box}
.phasor-bottom{border-bottom:0.067em solid;padding:0.2em 0.2em 0.1em 0.6em}
.phasor-angle{display:inline-block;position:absolute;left:0.5px;bottom:-0.04em;height:100%;aspect-ratio:0.5;background-color:currentColor;clip-path:polygon(0.05em 100%,0em calc(100% - 0.05em),calc(100% - 0.05em) 0em,100% 0.05em)}
.actuarial{padding:0.03889em 0.03889em 0 0.03889em;border-width:0.08em 0.08em 0em 0em;border-style:solid;margin-right:0.03889em}
.tml-tilde-2{transform:scale(2.0,1.1)}
.tml-tilde-3{transform:scale(3.0,1.1)}
.tml-tilde-4{transform:scale(4.0,1.1)}
.tml-hat-1{transform:scale(1.9,1.0)}
.tml-hat-2{transform:scale(3.9,1.0)}
.tml-hat-3{transform:scale(5.8,1.0)}
.tml-hat-4{transform:scale(7.8,1.0)}
.special-fraction{font-family:"DejaVu Serif",serif}
`;
