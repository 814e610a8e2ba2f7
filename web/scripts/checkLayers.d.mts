export declare const LAYERS: string[][];
export declare function layerOf(path: string): string | undefined;
export declare function unitOf(path: string): string;
export declare function importsOf(path: string, text: string): string[];
export declare function layerProblems(files: Record<string, string>): string[];
export declare function readSources(root: string): Record<string, string>;
