-- What the server's package needs beyond what wixl writes from kwappserver.wxs: the
-- configuration's component is permanent (16) and never overwrites a file there (128).
-- scripts/make-msi.sh runs each statement on the built package, one per line.
UPDATE `Component` SET `Attributes` = 144 WHERE `Component` = 'Config' AND `Attributes` = 0
UPDATE `Component` SET `Attributes` = 400 WHERE `Component` = 'Config' AND `Attributes` = 256
