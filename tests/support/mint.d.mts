import type { AccessGrant, MintRequest } from '@quillory/protocol';

export declare function mintAccess(origin: string, request: MintRequest): Promise<AccessGrant>;
