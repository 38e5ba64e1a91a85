// OCR language codes as callers send them ("eng", "chi_sim", "eng+fra") against the language
// data this installation has. Codes without data are dropped with a note rather than failing the
// document: a page read in English is more use than no text at all.
import { runTool } from './tools.mjs';

// Codes some callers use for languages whose Tesseract data goes by another name.
const ALIASES = new Map([
  ['prs', 'fas'], // Dari is written like Persian
  ['tgl', 'fil'], // Tagalog's data is packaged as Filipino
  ['zho', 'chi_sim'],
  ['chi', 'chi_sim'],
]);

export async function installedLanguages({ tessdataPath = null, env } = {}) {
  const args = tessdataPath ? ['--tessdata-dir', tessdataPath, '--list-langs'] : ['--list-langs'];
  const { stdout } = await runTool('tesseract', args, { env });
  return new Set(
    stdout
      .toString('utf8')
      .split('\n')
      .slice(1)
      .map((l) => l.trim())
      .filter((l) => /^[A-Za-z0-9_]+$/.test(l) && l !== 'osd'),
  );
}

// The "+"-joined codes to hand to Tesseract, and notes about codes that were dropped.
export function chooseLanguages(requested, installed) {
  const notes = [];
  const chosen = [];
  for (const raw of String(requested || '').split(/[+,]/)) {
    const code = raw.trim();
    if (!code) continue;
    const name = installed.has(code) ? code : ALIASES.get(code);
    if (name && installed.has(name)) {
      if (!chosen.includes(name)) chosen.push(name);
    } else {
      notes.push(`no OCR language data for "${code}"`);
    }
  }
  if (chosen.length === 0) {
    if (!installed.has('eng')) {
      throw new Error(`No OCR language data installed for "${requested}" nor for English`);
    }
    chosen.push('eng');
    if (notes.length) notes.push('reading in English instead');
  }
  return { languages: chosen.join('+'), notes };
}
