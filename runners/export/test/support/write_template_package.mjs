// node write_template_package.mjs <out.pptx> [cx cy] [--no-text-slots]: writes the hand-made
// template package of template_package.mjs, for suites outside this folder.
import fs from 'node:fs';
import { templatePackage } from './template_package.mjs';

const args = process.argv.slice(2);
const textSlots = !args.includes('--no-text-slots');
const [out, cx, cy] = args.filter((a) => !a.startsWith('--'));
const size = cx && cy ? { cx: Number(cx), cy: Number(cy) } : {};
fs.writeFileSync(out, await templatePackage({ ...size, textSlots }));
