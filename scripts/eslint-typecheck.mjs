// The typecheck, as a rule of the linter: the programs are built once from
// their tsconfig files, the linter's typed rules read their types from them,
// and this rule reports, for each file it lints, what the compiler finds in it
// (syntax and types, with the compiler's message and position), so that no
// separate `tsc --noEmit` works the same types out again.
import fs from 'node:fs';
import path from 'node:path';
import ts from 'typescript';

/**
 * Builds the program of each tsconfig file (paths relative to `root`), with
 * exactly the options and files `tsc -p` would use.
 * @param {string} root
 * @param {string[]} configs
 * @returns {ts.Program[]}
 */
export function programsOf(root, configs) {
  return configs.map((config) => {
    const configPath = path.resolve(root, config);
    const parsed = ts.getParsedCommandLineOfConfigFile(
      configPath,
      {},
      {
        ...ts.sys,
        onUnRecoverableConfigFileDiagnostic: (diagnostic) => {
          throw new Error(`${config}: ${ts.flattenDiagnosticMessageText(diagnostic.messageText, '\n')}`);
        },
      },
    );
    if (!parsed) throw new Error(`${config}: cannot be read`);
    const program = ts.createProgram({
      rootNames: parsed.fileNames,
      options: parsed.options,
      projectReferences: parsed.projectReferences,
      configFileParsingDiagnostics: ts.getConfigFileParsingDiagnostics(parsed),
    });
    return Object.assign(program, { configName: config });
  });
}

/**
 * A program for the files no tsconfig takes in (the tools' own configuration),
 * so that the typed rules can read their types; the compiler's defaults for a
 * module run by Node. Nothing reports its diagnostics.
 * @param {string} root
 * @param {string[]} files
 */
export function looseProgram(root, files) {
  return ts.createProgram({
    rootNames: files.map((file) => path.resolve(root, file)).filter((file) => fs.existsSync(file)),
    options: {
      target: ts.ScriptTarget.ES2022,
      module: ts.ModuleKind.NodeNext,
      moduleResolution: ts.ModuleResolutionKind.NodeNext,
      strict: true,
      skipLibCheck: true,
      noEmit: true,
      types: [],
    },
  });
}

/** @param {ts.Diagnostic} diagnostic */
function messageOf(diagnostic) {
  return `${ts.flattenDiagnosticMessageText(diagnostic.messageText, '\n')} (TS${diagnostic.code})`;
}

/**
 * The plugin with the rule `typecheck`, which reports what each of `programs`
 * finds wrong in the file being linted. A file in several programs (a shared
 * package, a service module a test imports) is checked under each one's
 * options; the same finding is reported once. What belongs to a program as a
 * whole (its options, its global types) is reported on the first of its files
 * that is linted.
 * @param {ts.Program[]} programs
 */
export function typecheckPlugin(programs) {
  /** @type {Set<ts.Program>} */
  const reportedWhole = new Set();
  return {
    meta: { name: 'quillory-typecheck' },
    rules: {
      typecheck: {
        meta: {
          type: 'problem',
          docs: { description: 'Reports the TypeScript compiler’s errors in the file' },
          schema: [],
        },
        create(context) {
          const filename = path.resolve(context.physicalFilename);
          return {
            'Program:exit'() {
              const seen = new Set();
              for (const program of programs) {
                const sourceFile = program.getSourceFile(filename);
                if (!sourceFile) continue;
                if (!reportedWhole.has(program)) {
                  reportedWhole.add(program);
                  const whole = [
                    ...program.getConfigFileParsingDiagnostics(),
                    ...program.getOptionsDiagnostics(),
                    ...program.getGlobalDiagnostics(),
                  ];
                  for (const diagnostic of whole) {
                    if (diagnostic.category !== ts.DiagnosticCategory.Error) continue;
                    context.report({
                      loc: { line: 1, column: 0 },
                      message: `${program.configName ?? 'program'}: ${messageOf(diagnostic)}`,
                    });
                  }
                }
                const diagnostics = [...program.getSyntacticDiagnostics(sourceFile), ...program.getSemanticDiagnostics(sourceFile)];
                for (const diagnostic of diagnostics) {
                  if (diagnostic.category !== ts.DiagnosticCategory.Error) continue;
                  const message = messageOf(diagnostic);
                  const start = diagnostic.start ?? 0;
                  const key = `${start}:${message}`;
                  if (seen.has(key)) continue;
                  seen.add(key);
                  const from = sourceFile.getLineAndCharacterOfPosition(start);
                  const to = sourceFile.getLineAndCharacterOfPosition(start + (diagnostic.length ?? 0));
                  context.report({
                    loc: {
                      start: { line: from.line + 1, column: from.character },
                      end: { line: to.line + 1, column: to.character },
                    },
                    message,
                  });
                }
              }
            },
          };
        },
      },
    },
  };
}
