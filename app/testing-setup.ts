// Test set-up shared by every test file. The machines that run the tests are
// shared and loaded: waits for a condition get time enough to see it.
import { configure } from '@testing-library/dom';

configure({ asyncUtilTimeout: 10_000 });
