/*
 * Keeps a node script as text and writes it to a folder, where the export service can start it as
 * its runner. The script reads the task file named in its argument, records the task and some of
 * its environment in last_task.json, and then branches on FAKE_RUNNER_MODE and on the task's type.
 * Its answer goes into export_task.response.json beside the task file. The record comes before any
 * branch, so a run that fails or hangs leaves one as well. The modes other-owner, outside, link
 * and short are handled inside the ordinary task branches and change just the folder or the
 * answer.
 */
#pragma once
// The export runner's stand-in for tests, written as runner.mjs into a runner folder.
#include <filesystem>
#include <fstream>

namespace qv::assets::test {

// A stand-in for the export runner: it answers each task type the way the real runner does,
// and misbehaves on request (FAKE_RUNNER_MODE), so the service's checks can be seen at work.
inline constexpr const char* kFakeRunner = R"JS(
import fs from 'node:fs';
import path from 'node:path';
import { spawn } from 'node:child_process';
const taskFile = process.argv[2];
const task = JSON.parse(fs.readFileSync(taskFile, 'utf8'));
const respond = (o) => fs.writeFileSync(path.join(path.dirname(taskFile), 'export_task.response.json'), JSON.stringify(o));
const mode = process.env.FAKE_RUNNER_MODE || 'ok';
const data = process.env.APP_DATA_DIRECTORY;
fs.writeFileSync(path.join(process.env.FAKE_RUNNER_LOG, 'last_task.json'), JSON.stringify({task, cwd: process.cwd(),
  temp: process.env.TEMP_DIRECTORY, assets: process.env.ASSETS_BASE_URL, taskDir: path.dirname(taskFile),
  zip: [process.env.ZIP_MAX_ENTRY_BYTES, process.env.ZIP_MAX_PACKAGE_BYTES, process.env.ZIP_MAX_COMPRESSION_RATIO]}));
if (mode === 'fail') process.exit(1);
if (mode === 'refuse') { process.stderr.write('The PPTX part ppt/slides/slide1.xml is not well-formed XML\n'); process.exit(3); }
if (mode === 'flood') {
  // 10 MiB on each stream (pipes are written synchronously), then a failure.
  process.stdout.write('x'.repeat(10 * 1024 * 1024));
  process.stderr.write('\u00e9'.repeat(5 * 1024 * 1024) + 'END');
  process.exitCode = 1;
}
else if (mode === 'hang') { setTimeout(() => {}, 60000); }
else if (mode === 'silent-hang') { fs.closeSync(1); fs.closeSync(2); setTimeout(() => {}, 60000); }
else if (mode === 'stubborn-child') {
  // A child of the runner's own (as a browser would be) that outlives a polite request to stop.
  const child = spawn('/bin/sh', ['-c', "trap '' TERM; exec sleep 60"], { stdio: 'ignore' });
  fs.writeFileSync(path.join(process.env.FAKE_RUNNER_LOG, 'child.pid'), String(child.pid));
  setTimeout(() => {}, 60000);
}
else if (mode === 'noresponse') {}
else if (mode === 'badjson') fs.writeFileSync(path.join(path.dirname(taskFile), 'export_task.response.json'), '{nope');
else if (task.type === 'export') {
  // Like the real runner: into the task's own folder when the server names one.
  const folder = mode === 'other-owner' ? path.join(data, 'exports', 'users', 'someone')
    : task.outputFolder || path.join(data, 'exports');
  fs.mkdirSync(folder, { recursive: true });
  const out = path.join(folder, task.title + '.' + task.format);
  // The file names what it is an export of (the page URL, with the deck's id), as a real export shows its deck.
  fs.writeFileSync(out, 'exported ' + task.url);
  if (mode === 'outside') respond({ path: '/etc/hostname', file_path: out });
  else if (mode === 'link') { fs.symlinkSync('/etc/hostname', out + '.lnk'); respond({ path: out + '.lnk' }); }
  else respond({ path: out });
} else if (task.type === 'pptx-to-json') {
  const dir = path.join(data, 'pptx-to-json', 'conv1');
  fs.mkdirSync(path.join(dir, 'images'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'images', 'a.png'), 'png');
  const out = path.join(dir, 'layouts.json');
  fs.writeFileSync(out, JSON.stringify({ layouts: [{ id: 's1', elements: [
    { type: 'image', data: 'images/a.png?x=1' }, { type: 'text', text: 'images/../../secret.png' },
    { type: 'image', data: 'media/a.png' }, { type: 'note', where: dir + '/images/a.png' }] }] }));
  respond({ path: 'file://' + out });
} else if (task.type === 'json-to-images') {
  const dir = path.join(process.env.TEMP_DIRECTORY, 'images');
  fs.mkdirSync(dir, { recursive: true });
  const paths = task.jsons.map((j, i) => { const p = path.join(dir, 'slide_' + i + '.png'); fs.writeFileSync(p, 'img'); return p; });
  if (mode === 'short') paths.pop();
  respond({ file_paths: paths });
}
)JS";

// A runner folder with the fake runner and the package entry the service looks for.
inline void write_fake_runner(const std::filesystem::path& folder) {
  // Creates the runner folder itself along the way, so the caller need not. It has to come first:
  // an output stream does not create missing folders, and its failure would pass silently here.
  std::filesystem::create_directories(folder / "node_modules/@quorvalen/export-core/dist");
  // An empty module is enough, since the script does not import it. The service looks for this
  // file and answers "Export package not found" without it.
  std::ofstream(folder / "node_modules/@quorvalen/export-core/dist/index.js") << "export {};\n";
  // The stream is a temporary that closes at the end of the statement, so the script is complete
  // on disk before a test can start node on it. A script already there is replaced.
  std::ofstream(folder / "runner.mjs") << kFakeRunner;
}

}  // namespace qv::assets::test
