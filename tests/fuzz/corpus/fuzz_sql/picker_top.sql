select distinct TOP 10 MH001,MH002 FROM KWDEMO.dbo.WYTMH WHERE MH017='Y' and ([MH002] in (select top 3 [x] from DTEST..T /* c */ -- d
))