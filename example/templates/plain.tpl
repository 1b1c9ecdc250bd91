Attached: %FILE%, from %FRAKA% to %TOAKA%.
