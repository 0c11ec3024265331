committed tool kit file gatherlogs.sh
