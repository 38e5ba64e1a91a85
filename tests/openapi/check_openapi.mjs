// Checks an OpenAPI document the way a client generator reads it: the schema validator
// (@apidevtools/swagger-parser: the document against the OpenAPI 3.1 schema, every reference
// resolved) and the linter (@redocly/cli lint with its recommended rules). Prints one JSON line
// {"validator": [...errors], "linter": [...problems of severity error]} and exits 0 when both
// lists are empty.
import { execFileSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import SwaggerParser from '@apidevtools/swagger-parser';

const here = path.dirname(fileURLToPath(import.meta.url));
const file = process.argv[2];
const result = { validator: [], linter: [] };

try {
  await SwaggerParser.validate(file);
} catch (e) {
  result.validator.push(String(e.message || e));
}

let report;
try {
  report = execFileSync(path.join(here, 'node_modules', '.bin', 'redocly'),
    ['lint', file, '--format=json', '--extends=recommended'],
    { cwd: here, encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 64 << 20,
      env: { ...process.env, REDOCLY_TELEMETRY: 'off', REDOCLY_SUPPRESS_UPDATE_NOTICE: 'true' } });
} catch (e) {
  // The linter exits 1 when it finds errors; its report is still on stdout.
  report = e.stdout;
  if (!report) result.linter.push(`the linter did not run: ${e.message}`);
}
if (report) {
  const problems = JSON.parse(report.slice(report.indexOf('{'))).problems || [];
  for (const p of problems) {
    if (p.severity !== 'error') continue;
    const where = (p.location || []).map((l) => l.pointer).join(' ');
    result.linter.push(`${p.ruleId}: ${p.message} ${where}`);
  }
}
console.log(JSON.stringify(result));
process.exit(result.validator.length || result.linter.length ? 1 : 0);
