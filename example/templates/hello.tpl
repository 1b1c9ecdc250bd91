$FROM$=File Robot
$IFTOAKA$=2:2/3 THEN $TO$=Peter Miller
Hello %TOFIRST%,

here is %FILE%, sent on %DAYNUM% %MONTH% %YEAR% at %HOUR%:%MIN%.
It travels from %FRAKA% to %TOAKA%.
