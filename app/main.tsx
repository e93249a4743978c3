import { startInterface } from './shell/startup';

void startInterface(document.getElementById('root'));
