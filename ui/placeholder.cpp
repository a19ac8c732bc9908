// replaced by the window logic sources
