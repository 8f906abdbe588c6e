TELL APPLICATION "iPhoto"
-- a comment line
Tell Photo ID 4.294967297E+9
set c to comment
set comment to C & return ¬
 & linefeed & tab & space & quote & "x\ty"
end
end tell
