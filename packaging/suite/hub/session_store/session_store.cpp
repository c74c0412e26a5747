// The session store.
